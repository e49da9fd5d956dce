import { useState } from 'react';
import type { DesktopPatient } from '../host-access/app-state';
import type { WorkspaceOperations } from '../domain/workspace-operations';

type Options = Pick<
  WorkspaceOperations,
  'onCreatePatient' | 'onUpdatePatient' | 'onDeletePatient'
> & {
  patients: DesktopPatient[];
  activePatientId: string | null;
};

/** The client form and the delete-client confirmation; lives as long as `MainView`. */
export type ClientFormState = {
  editingPatientId: string | null;
  nameInput: string;
  notesInput: string;
  pendingDeletePatient: DesktopPatient | null;
  setNameInput: (text: string) => void;
  setNotesInput: (text: string) => void;
  /** "Create client" or "Save changes"; a blank name does nothing. */
  submit: () => void;
  cancelEdit: () => void;
  startEdit: (client: DesktopPatient) => void;
  requestDelete: (client: DesktopPatient) => void;
  confirmDelete: () => void;
  cancelDelete: () => void;
};

export function useClientForm({
  patients,
  activePatientId,
  onCreatePatient,
  onUpdatePatient,
  onDeletePatient,
}: Options): ClientFormState {
  const [editingPatientId, setEditingPatientId] = useState<string | null>(null);
  const [nameInput, setNameInput] = useState('');
  const [notesInput, setNotesInput] = useState('');
  const [pendingDeletePatient, setPendingDeletePatient] = useState<DesktopPatient | null>(null);

  // While the edited client is also the open one, the fields follow its stored record.
  const editedAndOpen =
    editingPatientId !== null && editingPatientId === activePatientId
      ? patients.find((client) => client.id === editingPatientId)
      : undefined;
  const followed = editedAndOpen
    ? JSON.stringify([editedAndOpen.id, editedAndOpen.name, editedAndOpen.notes])
    : null;
  const [lastFollowed, setLastFollowed] = useState<string | null>(null);
  if (followed !== lastFollowed) {
    setLastFollowed(followed);
    if (editedAndOpen) {
      setNameInput(editedAndOpen.name);
      setNotesInput(editedAndOpen.notes);
    }
  }

  const clearFields = () => {
    setNameInput('');
    setNotesInput('');
  };

  return {
    editingPatientId,
    nameInput,
    notesInput,
    pendingDeletePatient,
    setNameInput,
    setNotesInput,
    submit: () => {
      if (nameInput.trim() === '') return;
      const form = { name: nameInput, notes: notesInput };
      if (editingPatientId !== null) {
        onUpdatePatient(editingPatientId, form);
        setEditingPatientId(null);
      } else {
        onCreatePatient(form);
      }
      clearFields();
    },
    cancelEdit: () => {
      setEditingPatientId(null);
      clearFields();
    },
    startEdit: (client) => {
      setEditingPatientId(client.id);
      setNameInput(client.name);
      setNotesInput(client.notes);
    },
    requestDelete: setPendingDeletePatient,
    confirmDelete: () => {
      if (!pendingDeletePatient) return;
      onDeletePatient(pendingDeletePatient.id);
      if (editingPatientId === pendingDeletePatient.id) {
        setEditingPatientId(null);
        clearFields();
      }
      setPendingDeletePatient(null);
    },
    cancelDelete: () => setPendingDeletePatient(null),
  };
}
