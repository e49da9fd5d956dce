import type { DesktopPatient, PatientForm } from '../domain/records';

/** A new client with a random id, trimmed texts and both times set to now. */
export function createPatientRecord(form: PatientForm): DesktopPatient {
  const now = new Date().toISOString();
  return {
    id: crypto.randomUUID(),
    name: form.name.trim(),
    notes: form.notes.trim(),
    createdAt: now,
    updatedAt: now,
  };
}

/** The list with the client `id` given the form's trimmed texts and a new `updatedAt`. */
export function updatePatientRecord(
  patients: DesktopPatient[],
  id: string,
  form: PatientForm,
): DesktopPatient[] {
  const now = new Date().toISOString();
  return patients.map((client) =>
    client.id === id
      ? { ...client, name: form.name.trim(), notes: form.notes.trim(), updatedAt: now }
      : client,
  );
}
