import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type {
  DesktopAppSettings,
  DesktopPatient,
  DesktopPatientProgress,
} from '../host-access/app-state';
import { ClinicalRecordBackendContext } from '../clinical-record/use-clinical-record';
import { chooseClinicalRecordBackend } from '../host-access/trial-commands';
import { MainView } from './main-view';
import { loadWorkspaceRegion } from './workspace-region-chunk';
import { APP_VERSION } from '../domain/app-version';
import type { WorkspaceOperations } from '../domain/workspace-operations';

// Each of these renders the 100-card library in a DOM stand-in, which is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const telemetry = vi.hoisted(() => ({ sendUsageEvent: vi.fn() }));
vi.mock('../telemetry/usage-telemetry', () => telemetry);
// The real recording workflow and level detail, with the workflow's reset counted: MainView
// decides when unsaved work goes.
const resetRecordingWorkflow = vi.hoisted(() => vi.fn());
vi.mock('../recording/use-recording-workflow', async (importOriginal) => {
  const real = await importOriginal<typeof import('../recording/use-recording-workflow')>();
  return {
    ...real,
    useRecordingWorkflow: (options: Parameters<typeof real.useRecordingWorkflow>[0]) => {
      const workflow = real.useRecordingWorkflow(options);
      return {
        ...workflow,
        resetRecordingWorkflow: () => {
          resetRecordingWorkflow();
          workflow.resetRecordingWorkflow();
        },
      };
    },
  };
});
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

type Ops = { [K in keyof WorkspaceOperations]: Mock<WorkspaceOperations[K]> };

let ops: Ops;

/** MainView with a controller stand-in: opening a client and the records are real state. */
function Harness(props: {
  patients?: DesktopPatient[];
  progress?: DesktopPatientProgress[];
  settings?: DesktopAppSettings;
  assetLoadWarning?: string | null;
}) {
  const patients = props.patients ?? [ana, ben];
  const [activePatientId, setActive] = useState<string | null>(null);
  // As the controller does, a client being deleted is marked until its deletion has ended.
  const [deleting, setDeleting] = useState<ReadonlySet<string>>(() => new Set());
  // The clinical record on local storage, as the page composes it without the host.
  const [record] = useState(chooseClinicalRecordBackend);
  return (
    <ClinicalRecordBackendContext.Provider value={record}>
      <MainView
        deletingPatientIds={deleting}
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
        onDeletePatient={(id: string) => {
          ops.onDeletePatient(id);
          setDeleting(new Set([id]));
        }}
      />
    </ClinicalRecordBackendContext.Provider>
  );
}

const button = (name: string, scope: HTMLElement = document.body) =>
  within(scope).getByRole('button', { name });
const clientCard = (name: string) =>
  screen.getByText(name, { selector: 'strong' }).closest('article')!;
const nameField = () => screen.getByPlaceholderText<HTMLInputElement>('Client name');
const notesField = () => screen.getByPlaceholderText<HTMLTextAreaElement>('Notes');
const shell = () => document.querySelector('.desktop-shell')!;

// The workspace's chunk is there before the first render, as it is once the page has idled.
beforeAll(async () => {
  await loadWorkspaceRegion();
});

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
  resetRecordingWorkflow.mockClear();
});
afterEach(cleanup);

describe('client management', () => {
  it('shows the frame, the sidebar and the empty list', () => {
    render(<Harness patients={[]} assetLoadWarning="No media here." />);
    expect(shell()).toHaveAttribute('class', 'desktop-shell');
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Clinician Edition');
    expect(screen.getAllByText(`Version ${APP_VERSION}`)[0]).toHaveClass('app-version');
    expect(screen.getByText('Bundled Media Warning')).toHaveClass('eyebrow');
    expect(screen.getByText('No media here.')).toHaveClass('muted');
    expect(screen.getByRole('heading', { name: 'No clients yet' })).toBeInTheDocument();
    expect(screen.getByText('Create the first client to start practicing.')).toBeInTheDocument();
    for (const text of [
      'Fully offline. Client data stays on this computer. The bundled installer includes the first 100 scenario videos.',
      'Choose a client from the management screen to open their private practice workspace.',
      'Create a new client or open an existing one. Other clients stay hidden once a client workspace is open.',
      'Helps us understand which videos are opened and saved. Only this device UUID and video number are sent.',
    ]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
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

  it('draws a long list whole, in order, and takes the focus back to a client far down', async () => {
    const user = userEvent.setup();
    const many = Array.from({ length: 130 }, (_, i) => patient(`c${i}`, `Client ${i}`));
    render(<Harness patients={many} />);
    const names = () =>
      [...document.querySelectorAll('.client-list-card strong')].map((name) => name.textContent);
    expect(names()).toEqual(many.map((client) => client.name));
    await user.click(button('Open client', clientCard('Client 120')));
    await user.click(button('Main Menu'));
    // The list comes back whole at once: the focus finds the card it returns to.
    expect(names()).toHaveLength(130);
    expect(document.activeElement).toBe(button('Open client', clientCard('Client 120')));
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
    expect(
      within(dialog).getByText(
        'This will permanently remove the client profile and all saved videos for this client from this computer.',
      ),
    ).toHaveClass('muted');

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

  it.each([
    ['the next card', [ana, ben], 'Ana', 'Ben'],
    ['the card before it when it is the last', [ana, ben], 'Ben', 'Ana'],
  ])(
    'moves the focus at once from the card being deleted to %s',
    async (_case, patients, deleted, focused) => {
      const user = userEvent.setup();
      render(<Harness patients={patients} />);
      button('Delete', clientCard(deleted)).focus();
      await user.keyboard('{Enter}');
      await user.keyboard('{Shift>}{Tab}{/Shift}{Enter}');
      expect(screen.queryByRole('dialog')).toBeNull();
      // Still listed until its files are gone, but out of reach and out of hearing.
      expect(clientCard(deleted)).toHaveAttribute('inert');
      expect(document.activeElement).toBe(button('Delete', clientCard(focused)));
    },
  );

  it('keeps the form across a workspace visit; the edited open client resets it', async () => {
    const user = userEvent.setup();
    const { rerender } = render(<Harness />);
    await user.click(button('Edit', clientCard('Ana')));
    await user.type(nameField(), ' unsaved');
    await user.click(button('Open client', clientCard('Ana')));
    expect(ops.onSelectPatient).toHaveBeenLastCalledWith('a');
    expect(shell()).toHaveClass('workspace-mode');
    expect(document.querySelector('.sidebar')).not.toBeVisible();
    // The stored record changes while the client is open: the form follows it.
    rerender(<Harness patients={[{ ...ana, name: 'Ana Stored' }, ben]} />);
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

describe('client workspace', () => {
  const progress: DesktopPatientProgress[] = [
    {
      patientId: 'a',
      levelId: 2,
      completed: true,
      compositePath: 'https://media.test/v2.webm',
      compositePosterPath: 'https://media.test/p2.png',
    },
    { patientId: 'a', levelId: 3, completed: true },
    { patientId: 'a', levelId: 4, completed: false, recordingPath: '/r4.webm' },
    { patientId: 'b', levelId: 5, completed: true },
  ];

  async function openAna(user: ReturnType<typeof userEvent.setup>) {
    await user.click(button('Open client', clientCard('Ana')));
  }
  const card = (title: string) =>
    screen.getByRole('heading', { level: 3, name: title }).closest('article')!;
  const statusCard = (title: string) =>
    screen.getByText(title, { selector: '.status-title' }).closest('button')!;

  it('shows the top bar, the counts by the done rule and the tab line', async () => {
    const user = userEvent.setup();
    render(<Harness progress={progress} />);
    await openAna(user);
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Ana');
    expect(screen.getByText('Client workspace')).toHaveClass('eyebrow');
    expect(statusCard('To Do')).toHaveClass('status-card', 'todo-status', 'active');
    expect(statusCard('To Do')).toHaveTextContent(/^To Do97 videos not done yetReady to practice$/);
    expect(statusCard('Done')).toHaveTextContent(/^Done3 videos completedBrave moments saved$/);
    expect(screen.getByText('Showing 97 of 97 not-done videos')).toBeInTheDocument();
    expect(button('Create New Video')).not.toHaveClass('secondary-button');
    // Scenario 1 is selected at first.
    expect(card('Ice Cream Order')).toHaveClass('scenario-card', 'selected-card');

    await user.click(statusCard('Done'));
    expect(statusCard('Done')).toHaveClass('active');
    expect(button('Watch Recorded Videos')).not.toHaveClass('secondary-button');
    expect(button('Create New Video')).toHaveClass('secondary-button');
    expect(screen.getByRole('heading', { name: 'Done videos' })).toBeInTheDocument();
    expect(screen.getByText('Showing 3 of 3 completed videos')).toBeInTheDocument();
  });

  it('draws each card state', async () => {
    const user = userEvent.setup();
    render(<Harness progress={progress} />);
    await openAna(user);
    const open = card('Ice Cream Order');
    expect(within(open).getByRole('img')).toHaveAttribute('src', 'level1.png');
    expect(within(open).getByRole('img')).toHaveAccessibleName('Ice Cream Order thumbnail');
    expect(button('Open', open)).toHaveClass('scenario-card-button', 'secondary-button');
    expect(open.querySelector('.scenario-thumb')).toHaveClass('scenario-thumb-button');
    expect(within(open).getByText('Difficulty 1')).toBeInTheDocument();

    await user.click(button('Watch Recorded Videos'));
    const saved = card('Restaurant Order');
    expect(within(saved).getByRole('img')).toHaveAttribute('src', 'https://media.test/p2.png');
    expect(button('Edit', saved)).not.toHaveClass('secondary-button');
    expect(button('Delete', saved)).toHaveClass('scenario-delete-link');

    // Done without a video: the installed thumbnail, not clickable.
    const noVideo = scenarioCard(3);
    const thumb = noVideo.querySelector('.scenario-thumb')!;
    expect(thumb).not.toHaveClass('scenario-thumb-button');
    await user.click(thumb);
    expect(telemetry.sendUsageEvent).not.toHaveBeenCalled();
    expect(shell()).not.toHaveClass('detail-mode');

    await user.click(saved.querySelector('.scenario-thumb')!);
    const playback = screen.getByRole('dialog');
    expect(within(playback).getByRole('heading')).toHaveTextContent('Restaurant Order');
    expect(playback.querySelector('video.preview-video')).toHaveAttribute(
      'src',
      'https://media.test/v2.webm',
    );
    await user.click(button('Close'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('opens a scenario with its usage event, goes back, and keeps filters across clients', async () => {
    const user = userEvent.setup();
    render(<Harness progress={progress} settings={{ shareAnonymousUsageData: false }} />);
    await openAna(user);
    await user.selectOptions(screen.getByLabelText('Difficulty'), '3');
    await user.type(screen.getByPlaceholderText('Search title, prompt, or setting'), 'x');
    await user.clear(screen.getByPlaceholderText('Search title, prompt, or setting'));
    expect(screen.getByText('Showing 2 of 97 not-done videos')).toBeInTheDocument();

    await user.click(button('Open', scenarioCard(31)));
    expect(telemetry.sendUsageEvent).toHaveBeenCalledWith({
      deviceUuid: 'device-1',
      enabled: false,
      eventType: 'video_opened',
      videoNumber: 31,
    });
    expect(shell()).toHaveClass('desktop-shell', 'detail-mode', 'workspace-mode');
    expect(document.querySelector('main')).toHaveClass('content', 'content-detail-mode');
    expect(document.querySelector('.detail-screen')).toHaveClass('detail-screen-active');
    expect(screen.queryByText('Scenario library')).toBeNull();

    await user.click(button('Back to video selection'));
    expect(screen.getByText('Showing 2 of 97 not-done videos')).toBeInTheDocument();
    expect(scenarioCard(31)).toHaveClass('selected-card');
    // Opening the selected scenario again keeps its workflow; another one drops it.
    expect(resetRecordingWorkflow).toHaveBeenCalledTimes(1);
    await user.click(button('Open', scenarioCard(31)));
    expect(resetRecordingWorkflow).toHaveBeenCalledTimes(1);
    expect(telemetry.sendUsageEvent).toHaveBeenCalledTimes(2);

    await user.click(button('Back to client management'));
    expect(resetRecordingWorkflow).toHaveBeenCalledTimes(2);
    expect(ops.onSelectPatient).toHaveBeenLastCalledWith(null);
    expect(shell()).toHaveAttribute('class', 'desktop-shell');
    await user.click(button('Open client', clientCard('Ben')));
    expect(screen.getByText('Showing 2 of 99 not-done videos')).toBeInTheDocument();
    expect(document.querySelector('.selected-card')).toBeNull();
  });

  it.each([
    ['filters', 'No videos match these filters.', 'Clear filters', 'Speaker'],
    ['a search', 'No videos match this search.', 'Clear search', 'Search'],
  ])('says so when %s match nothing, and clears them', async (what, message, clear, refocused) => {
    const user = userEvent.setup();
    render(<Harness progress={progress} />);
    await openAna(user);
    const search = screen.getByPlaceholderText('Search title, prompt, or setting');
    if (what === 'filters') {
      await user.selectOptions(screen.getByLabelText('Difficulty'), '3');
      await user.selectOptions(screen.getByLabelText('Age Group'), 'Teen');
      await user.selectOptions(screen.getByLabelText('Speaker'), 'Child Peer');
      await user.type(search, 'pizza');
    } else {
      await user.type(search, 'no such words');
    }
    expect(await screen.findByText('Showing 0 of 97 not-done videos')).toBeInTheDocument();
    expect(document.querySelector('.scenario-grid')?.children).toHaveLength(0);
    expect(screen.getByText(message).closest('.library-empty-result')).not.toBeNull();

    await user.click(button(clear));
    expect(await screen.findByText('Showing 97 of 97 not-done videos')).toBeInTheDocument();
    expect(search).toHaveValue('');
    expect(screen.queryByText(message)).toBeNull();
    expect(document.activeElement).toBe(screen.getByLabelText(refocused));
  });

  it('says nothing more when a tab is simply empty', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(button('Open client', clientCard('Ben')));
    await user.click(button('Watch Recorded Videos'));
    expect(screen.getByText('Showing 0 of 0 completed videos')).toBeInTheDocument();
    expect(document.querySelector('.library-empty-result')).toBeNull();
  });

  it('closes the progress report with Escape, the focus back on its button', async () => {
    const user = userEvent.setup();
    render(<Harness progress={progress} />);
    await openAna(user);
    await user.click(button('Progress report'));
    expect(await screen.findByRole('button', { name: 'Close report' })).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('button', { name: 'Close report' })).toBeNull();
    expect(document.activeElement).toBe(button('Progress report'));

    await user.click(button('Progress report'));
    await user.click(await screen.findByRole('button', { name: 'Close report' }));
    expect(document.activeElement).toBe(button('Progress report'));

    // Over a specified dialog Escape does nothing, to the dialog or to the report beneath.
    await user.click(button('Progress report'));
    await user.click(button('Watch Recorded Videos'));
    await user.click(button('Delete', card('Restaurant Order')));
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await user.click(button('Cancel', screen.getByRole('dialog')));
    expect(screen.getByRole('button', { name: 'Close report' })).toBeInTheDocument();
  });

  it('puts the focus back where the clinician came from', async () => {
    const user = userEvent.setup();
    render(<Harness progress={progress} />);
    await openAna(user);
    await user.click(button('Open', scenarioCard(31)));
    await user.click(button('Back to video selection'));
    expect(document.activeElement).toBe(button('Open', scenarioCard(31)));
    await user.click(button('Main Menu'));
    expect(document.activeElement).toBe(button('Open client', clientCard('Ana')));

    await user.click(button('Edit', clientCard('Ben')));
    expect(document.activeElement).toBe(nameField());
    await user.type(nameField(), ' B.');
    await user.click(button('Save changes'));
    expect(ops.onUpdatePatient).toHaveBeenCalledWith('b', { name: 'Ben B.', notes: '' });
    expect(document.activeElement).toBe(button('Edit', clientCard('Ben')));
    await user.click(button('Edit', clientCard('Ana')));
    await user.click(button('Cancel'));
    expect(document.activeElement).toBe(button('Edit', clientCard('Ana')));
  });

  it('deletes a saved video after confirmation, and stays open when that fails', async () => {
    const user = userEvent.setup();
    ops.onDeleteScenarioProgress.mockRejectedValueOnce(new Error('no'));
    render(<Harness progress={progress} />);
    await openAna(user);
    await user.click(button('Watch Recorded Videos'));
    await user.click(button('Edit', card('Restaurant Order')));
    await user.click(button('Back to video selection'));
    expect(resetRecordingWorkflow).toHaveBeenCalledTimes(1);
    await user.click(button('Delete', card('Restaurant Order')));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByRole('heading')).toHaveTextContent('Delete Restaurant Order?');
    expect(
      within(dialog).getByText(
        'This will remove the saved recording and combined video for this client from this computer.',
      ),
    ).toHaveClass('muted');
    await user.click(button('Yes, delete video'));
    expect(ops.onDeleteScenarioProgress).toHaveBeenCalledWith('a', 2);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(resetRecordingWorkflow).toHaveBeenCalledTimes(1);
    await user.click(button('Yes, delete video'));
    expect(screen.queryByRole('dialog')).toBeNull();
    // It was the selected scenario: its unsaved work goes too.
    expect(resetRecordingWorkflow).toHaveBeenCalledTimes(2);
  });
});

function scenarioCard(id: number) {
  const titles = document.querySelectorAll('.scenario-card');
  const found = [...titles].find((card) =>
    card.querySelector('img')?.getAttribute('src')?.startsWith(`level${id}.png`),
  );
  if (!found) throw new Error(`no card for scenario ${id}`);
  return found as HTMLElement;
}
