import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type {
  DesktopAppSettings,
  DesktopPatient,
  DesktopPatientProgress,
} from '../host-access/app-state';
import { MainView } from './main-view';

const telemetry = vi.hoisted(() => ({ sendUsageEvent: vi.fn() }));
vi.mock('../telemetry/usage-telemetry', () => telemetry);
vi.mock('../composer/poster-capture', () => ({
  capturePosterFrame: () => new Promise(() => undefined),
}));

const patient = (id: string, name: string, notes = ''): DesktopPatient => ({
  id,
  name,
  notes,
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-01T00:00:00.000Z',
});

const ana = patient('a', 'Ana', 'Likes trains');
const ben = patient('b', 'Ben');

type Ops = {
  onCreatePatient: ReturnType<typeof vi.fn>;
  onUpdatePatient: ReturnType<typeof vi.fn>;
  onDeletePatient: ReturnType<typeof vi.fn>;
  onSelectPatient: ReturnType<typeof vi.fn>;
  onUpdateSettings: ReturnType<typeof vi.fn>;
  onDeleteScenarioProgress: ReturnType<typeof vi.fn>;
  onSaveComposite: ReturnType<typeof vi.fn>;
};

let ops: Ops;
let setPatients: (patients: DesktopPatient[]) => void;

/** MainView with a controller stand-in: opening a client and the records are real state. */
function Harness(props: {
  patients?: DesktopPatient[];
  progress?: DesktopPatientProgress[];
  settings?: DesktopAppSettings;
  assetLoadWarning?: string | null;
}) {
  const [patients, setState] = useState(props.patients ?? [ana, ben]);
  const [activePatientId, setActive] = useState<string | null>(null);
  setPatients = setState;
  return (
    <MainView
      patients={patients}
      activePatientId={activePatientId}
      progress={props.progress ?? []}
      settings={props.settings ?? { shareAnonymousUsageData: true }}
      deviceUuid="device-1"
      assetPaths={null}
      assetLoadWarning={props.assetLoadWarning ?? null}
      {...ops}
      onSelectPatient={(id: string | null) => {
        ops.onSelectPatient(id);
        setActive(id);
      }}
    />
  );
}

const button = (name: string, scope: HTMLElement = document.body) =>
  within(scope).getByRole('button', { name, exact: true });
const clientCard = (name: string) =>
  screen.getByText(name, { selector: 'strong' }).closest('article')!;
const nameField = () => screen.getByPlaceholderText<HTMLInputElement>('Client name');
const notesField = () => screen.getByPlaceholderText<HTMLTextAreaElement>('Notes');
const shell = () => document.querySelector('.desktop-shell')!;

beforeEach(() => {
  ops = {
    onCreatePatient: vi.fn(),
    onUpdatePatient: vi.fn(),
    onDeletePatient: vi.fn(),
    onSelectPatient: vi.fn(),
    onUpdateSettings: vi.fn(),
    onDeleteScenarioProgress: vi.fn(() => Promise.resolve()),
    onSaveComposite: vi.fn(() => Promise.resolve()),
  };
  telemetry.sendUsageEvent.mockClear();
});
afterEach(cleanup);

describe('client management', () => {
  it('shows the frame, the sidebar and the empty list', () => {
    render(<Harness patients={[]} assetLoadWarning="No media here." />);
    expect(shell()).toHaveAttribute('class', 'desktop-shell');
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Clinician Edition');
    expect(screen.getAllByText('Version 0.1.5')[0]).toHaveClass('app-version');
    expect(screen.getByText('Bundled Media Warning')).toHaveClass('eyebrow');
    expect(screen.getByText('No media here.')).toHaveClass('muted');
    expect(screen.getByRole('heading', { name: 'No clients yet' })).toBeInTheDocument();
    expect(screen.getByText('Create the first client to start practicing.')).toBeInTheDocument();
    // The level detail is in the page from the start, hidden.
    expect(document.querySelector('section.card.detail-screen')).not.toBeVisible();
  });

  it('lists clients with their counts, latest practice date and notes', () => {
    const progress: DesktopPatientProgress[] = [
      { patientId: 'a', levelId: 1, completed: false, recordingPath: '/r' },
      { patientId: 'a', levelId: 2, completed: true, lastPracticedAt: '2026-05-06T12:00:00.000Z' },
    ];
    render(<Harness progress={progress} />);
    const date = new Date('2026-05-06T12:00:00.000Z').toLocaleDateString();
    expect(within(clientCard('Ana')).getByText(`2 completed · ${date}`)).toHaveClass('muted');
    expect(within(clientCard('Ana')).getByText('Likes trains')).toBeInTheDocument();
    expect(within(clientCard('Ben')).getAllByText(/./, { selector: 'p' })).toHaveLength(1);
    expect(within(clientCard('Ben')).getByText('0 completed')).toBeInTheDocument();
  });

  it('creates with the texts as typed, ignores a blank name and Enter', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.type(nameField(), '   {Enter}');
    await user.type(notesField(), 'kept');
    await user.click(button('Create client'));
    expect(ops.onCreatePatient).not.toHaveBeenCalled();
    expect(notesField()).toHaveValue('kept');

    await user.type(nameField(), ' Cy ');
    await user.click(button('Create client'));
    expect(ops.onCreatePatient).toHaveBeenCalledWith({ name: '    Cy ', notes: 'kept' });
    expect(nameField()).toHaveValue('');
    expect(notesField()).toHaveValue('');
    expect(screen.getByText('Create client', { selector: 'p' })).toHaveClass('eyebrow');
  });

  it('edits a client, cancels an edit, and saves the usage setting at once', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(button('Edit', clientCard('Ana')));
    expect(screen.getByText('Edit client')).toHaveClass('eyebrow');
    expect(screen.getByRole('heading', { name: 'Update client details' })).toBeInTheDocument();
    expect(nameField()).toHaveValue('Ana');
    expect(notesField()).toHaveValue('Likes trains');

    await user.click(screen.getByText('Share anonymous usage data'));
    expect(ops.onUpdateSettings).toHaveBeenCalledWith({ shareAnonymousUsageData: false });
    expect(nameField()).toHaveValue('Ana');

    await user.click(button('Edit', clientCard('Ben')));
    expect(nameField()).toHaveValue('Ben');
    await user.click(button('Cancel'));
    expect(button('Create client')).toBeInTheDocument();
    expect(nameField()).toHaveValue('');

    await user.click(button('Edit', clientCard('Ana')));
    await user.type(nameField(), 'bel');
    await user.click(button('Save changes'));
    expect(ops.onUpdatePatient).toHaveBeenCalledWith('a', {
      name: 'Anabel',
      notes: 'Likes trains',
    });
    expect(button('Create client')).toBeInTheDocument();
    expect(ops.onCreatePatient).not.toHaveBeenCalled();
  });

  it.each([
    ['the edited client returns the form to create mode', 'Ana', 'Create client', ''],
    ['another client leaves the edit alone', 'Ben', 'Save changes', 'Ana'],
  ])('deleting %s', async (_name, deleted, mainButton, nameLeft) => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(button('Edit', clientCard('Ana')));
    await user.click(button('Delete', clientCard(deleted)));
    const dialog = screen.getByRole('dialog');
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(dialog).toHaveClass('confirm-overlay');
    expect(within(dialog).getByRole('heading')).toHaveTextContent(`Delete ${deleted}?`);

    // Only its two buttons close it.
    await user.click(dialog);
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeInTheDocument();

    await user.click(button('Yes, delete client'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(ops.onDeletePatient).toHaveBeenCalledWith(deleted === 'Ana' ? 'a' : 'b');
    expect(button(mainButton)).toBeInTheDocument();
    expect(nameField()).toHaveValue(nameLeft);
  });

  it('keeps the form across a workspace visit; the edited open client resets it', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(button('Edit', clientCard('Ana')));
    await user.type(nameField(), ' unsaved');
    await user.click(button('Open client', clientCard('Ana')));
    expect(ops.onSelectPatient).toHaveBeenLastCalledWith('a');
    expect(shell()).toHaveClass('workspace-mode');
    expect(document.querySelector('.sidebar')).not.toBeVisible();
    // The stored record changes while the client is open: the form follows it.
    act(() => setPatients([{ ...ana, name: 'Ana Stored' }, ben]));
    await user.click(button('Main Menu'));
    expect(ops.onSelectPatient).toHaveBeenLastCalledWith(null);
    expect(nameField()).toHaveValue('Ana Stored');
    expect(button('Save changes')).toBeInTheDocument();

    await user.click(button('Edit', clientCard('Ben')));
    await user.type(nameField(), '!');
    await user.click(button('Open client', clientCard('Ana Stored')));
    await user.click(button('Main Menu'));
    expect(nameField()).toHaveValue('Ben!');
  });
});
