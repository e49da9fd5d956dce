import {
  startTransition,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type Ref,
} from 'react';
import { APP_VERSION } from '../domain/app-version';
import type { DesktopAppSettings, DesktopPatient, DesktopPatientProgress } from '../domain/records';
import type { WorkspaceOperations } from '../domain/workspace-operations';
import { ConfirmDialog } from '../ui/confirm-dialog';
import { clientProgressLine, summarizeClientProgress } from './client-summary';
import type { ClientFormState } from './use-client-form';

declare module 'react' {
  // The Element Timing attribute, which React passes through but does not declare.
  // eslint-disable-next-line @typescript-eslint/no-unused-vars -- must match React's declaration
  interface HTMLAttributes<T> {
    elementtiming?: string;
  }
}

/** The frame's sidebar; the shell hides it outside client management. */
export function Sidebar({ hidden }: { hidden: boolean }) {
  return (
    <aside className="sidebar" hidden={hidden}>
      <div className="stack">
        <div>
          <p className="eyebrow">Ombrevo Desktop</p>
          <h1>Clinician Edition</h1>
        </div>
        <span className="app-version">Version {APP_VERSION}</span>
        <p className="muted">
          Fully offline. Client data stays on this computer. The bundled installer includes the
          first 100 scenario videos.
        </p>
      </div>
      <section className="card">
        <p className="muted">
          Choose a client from the management screen to open their private practice workspace.
        </p>
      </section>
    </aside>
  );
}

const noDeletions: ReadonlySet<string> = new Set();

type ClientManagementProps = Pick<WorkspaceOperations, 'onSelectPatient' | 'onUpdateSettings'> & {
  patients: DesktopPatient[];
  progress: DesktopPatientProgress[];
  settings: DesktopAppSettings;
  deletingPatientIds?: ReadonlySet<string>;
  form: ClientFormState;
  /** The client manager card: where "Main Menu" scrolls to. */
  managerRef?: Ref<HTMLElement>;
  /**
   * At start-up, a long list draws the cards of its first screen before the rest, so that the
   * screen shows without waiting for cards far below the fold.
   */
  firstScreenFirst?: boolean;
};

/** Client management: the hero and the card with the client form and the client list. */
export function ClientManagementScreen({
  patients,
  progress,
  settings,
  deletingPatientIds = noDeletions,
  form,
  managerRef,
  firstScreenFirst = false,
  onSelectPatient,
  onUpdateSettings,
}: ClientManagementProps) {
  return (
    <>
      <section className="hero card">
        <div>
          <p className="eyebrow">Client management</p>
          {/* Element timing reports when this screen is first painted (start-up benchmark). */}
          <h2 elementtiming="client-management">Select a client to begin</h2>
        </div>
        <p className="muted">
          Create a new client or open an existing one. Other clients stay hidden once a client
          workspace is open.
        </p>
      </section>
      <section className="card client-manager-card" ref={managerRef}>
        <div className="client-manager-grid">
          <ClientFormColumn form={form} settings={settings} onUpdateSettings={onUpdateSettings} />
          <ClientList
            patients={patients}
            progress={progress}
            deletingPatientIds={deletingPatientIds}
            form={form}
            firstScreenFirst={firstScreenFirst}
            onSelectPatient={onSelectPatient}
          />
        </div>
      </section>
    </>
  );
}

function ClientFormColumn({
  form,
  settings,
  onUpdateSettings,
}: {
  form: ClientFormState;
  settings: DesktopAppSettings;
  onUpdateSettings: WorkspaceOperations['onUpdateSettings'];
}) {
  const editing = form.editingPatientId !== null;
  const nameRef = useRef<HTMLInputElement>(null);
  // "Edit" takes the focus to the name, where the change is made; "Save changes" and "Cancel"
  // take it back to the edited client's "Edit".
  const lastEdited = useRef<string | null>(null);
  useLayoutEffect(() => {
    const edited = lastEdited.current;
    lastEdited.current = form.editingPatientId;
    if (form.editingPatientId !== null) {
      nameRef.current?.focus();
      return;
    }
    const column = nameRef.current?.closest('.stack');
    const focused = document.activeElement;
    if (!edited || !column || (focused !== document.body && !column.contains(focused))) return;
    const cards = column.closest('.client-manager-grid')?.querySelectorAll('[data-client-id]');
    const card = [...(cards ?? [])].find(
      (element) => element instanceof HTMLElement && element.dataset.clientId === edited,
    );
    const edit = [...(card?.querySelectorAll('button') ?? [])].find(
      (button) => button.textContent === 'Edit',
    );
    edit?.focus();
  }, [form.editingPatientId]);
  return (
    <div className="stack">
      <div>
        <p className="eyebrow">{editing ? 'Edit client' : 'Create client'}</p>
        <h2>{editing ? 'Update client details' : 'Add a new client'}</h2>
      </div>
      <input
        ref={nameRef}
        type="text"
        placeholder="Client name"
        value={form.nameInput}
        onChange={(event) => form.setNameInput(event.target.value)}
      />
      <textarea
        rows={5}
        placeholder="Notes"
        value={form.notesInput}
        onChange={(event) => form.setNotesInput(event.target.value)}
      />
      <label className="desktop-toggle">
        <span className="desktop-toggle-copy">
          <strong>Share anonymous usage data</strong>
          <small>
            Helps us understand which videos are opened and saved. Only this device UUID and video
            number are sent.
          </small>
        </span>
        <input
          type="checkbox"
          checked={settings.shareAnonymousUsageData}
          onChange={(event) =>
            onUpdateSettings({ ...settings, shareAnonymousUsageData: event.target.checked })
          }
        />
      </label>
      <div className="button-row">
        <button type="button" onClick={form.submit}>
          {editing ? 'Save changes' : 'Create client'}
        </button>
        {editing ? (
          <button type="button" className="secondary-button" onClick={form.cancelEdit}>
            Cancel
          </button>
        ) : null}
      </div>
    </div>
  );
}

/** More cards than the tallest window shows at once. */
const FIRST_SCREEN_CARDS = 48;

/**
 * How many of `count` cards to draw: with `firstScreenFirst`, the first screen's cards in the
 * first render and every card in a render that follows it at once (a transition, so that the
 * first screen is painted first).
 */
function useCardsToDraw(count: number, firstScreenFirst: boolean): number {
  const [everyCard, setEveryCard] = useState(!firstScreenFirst || count <= FIRST_SCREEN_CARDS);
  useEffect(() => {
    if (!everyCard) startTransition(() => setEveryCard(true));
  }, [everyCard]);
  return everyCard ? count : FIRST_SCREEN_CARDS;
}

function ClientList({
  patients,
  progress,
  deletingPatientIds,
  form,
  firstScreenFirst,
  onSelectPatient,
}: {
  patients: DesktopPatient[];
  progress: DesktopPatientProgress[];
  deletingPatientIds: ReadonlySet<string>;
  form: ClientFormState;
  firstScreenFirst: boolean;
  onSelectPatient: WorkspaceOperations['onSelectPatient'];
}) {
  const summaries = useMemo(() => summarizeClientProgress(progress), [progress]);
  const drawn = useCardsToDraw(patients.length, firstScreenFirst);
  return (
    <div className="stack">
      <div>
        <p className="eyebrow">Existing clients</p>
        <h2>{patients.length > 0 ? 'Open a client workspace' : 'No clients yet'}</h2>
      </div>
      {patients.length === 0 ? (
        <p className="muted">Create the first client to start practicing.</p>
      ) : (
        <div className="client-list-grid">
          {patients.slice(0, drawn).map((client) => (
            // A card whose client is being deleted can neither keep the focus nor be announced.
            <article
              key={client.id}
              className="client-list-card"
              data-client-id={client.id}
              inert={deletingPatientIds.has(client.id)}
            >
              <div className="stack">
                <strong>{client.name}</strong>
                <p className="muted">{clientProgressLine(summaries.get(client.id))}</p>
                {client.notes ? <p className="muted">{client.notes}</p> : null}
              </div>
              <div className="button-row">
                <button type="button" onClick={() => onSelectPatient(client.id)}>
                  Open client
                </button>
                <button
                  type="button"
                  className="secondary-button"
                  onClick={() => form.startEdit(client)}
                >
                  Edit
                </button>
                <button
                  type="button"
                  className="danger-button"
                  onClick={() => form.requestDelete(client)}
                >
                  Delete
                </button>
              </div>
            </article>
          ))}
        </div>
      )}
    </div>
  );
}

/** Asks before a client and all of its saved videos are deleted. */
export function DeleteClientDialog({
  client,
  onConfirm,
  onCancel,
}: {
  client: DesktopPatient;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <ConfirmDialog
      eyebrow="Delete client"
      heading={`Delete ${client.name}?`}
      message="This will permanently remove the client profile and all saved videos for this client from this computer."
      confirmLabel="Yes, delete client"
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}
