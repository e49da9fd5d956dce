import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type { ComposerOutput } from '../composer/compose-combined-video';
import type { WorkspaceOperations } from '../domain/workspace-operations';
import type { DesktopPatient, DesktopPatientProgress } from '../host-access/app-state';
import { findScenario } from '../scenarios/scenario-catalog';
import type { PlaybackRequest } from '../domain/playback';
import { LevelDetail } from './level-detail';
import { SaveCelebration } from './save-celebration';
import { useRecordingWorkflow } from './use-recording-workflow';
import { statusText } from './workflow-view-rules';

const fakes = vi.hoisted(() => ({
  compose: vi.fn(),
  sendUsageEvent: vi.fn(),
  waitForVideoFrame: vi.fn(),
}));
vi.mock('../composer/compose-combined-video', () => ({ composeCombinedVideo: fakes.compose }));
vi.mock('../telemetry/usage-telemetry', () => ({ sendUsageEvent: fakes.sendUsageEvent }));
vi.mock('../composer/video-helpers', () => ({ waitForVideoFrame: fakes.waitForVideoFrame }));

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

class FakeTrack {
  stop = vi.fn();
}

class FakeStream {
  readonly tracks = [new FakeTrack(), new FakeTrack()];
  getTracks() {
    return this.tracks;
  }
}

class FakeRecorder extends EventTarget {
  static latest: FakeRecorder | null = null;
  static failOnStart = false;
  state: 'inactive' | 'recording' = 'inactive';
  mimeType = 'video/webm;codecs=vp8,opus';
  startArgs: unknown[] | null = null;
  constructor(
    readonly stream: FakeStream,
    readonly options?: unknown,
  ) {
    super();
    FakeRecorder.latest = this;
  }
  start(...args: unknown[]) {
    if (FakeRecorder.failOnStart) throw new Error('NotSupportedError');
    this.startArgs = args;
    this.state = 'recording';
  }
  stop() {
    this.state = 'inactive';
    for (const data of [new Blob([]), new Blob(['answer'])]) {
      this.dispatchEvent(Object.assign(new Event('dataavailable'), { data }));
    }
    this.dispatchEvent(new Event('stop'));
  }
}

const client: DesktopPatient = { id: 'p1', name: 'Ana', notes: '', createdAt: 't', updatedAt: 't' };
const scenario = findScenario(7);
const savedProgress: DesktopPatientProgress = {
  patientId: 'p1',
  levelId: 7,
  completed: true,
  compositePath: '/data/patients/p1/level-7-composite-1.webm',
  compositePosterPath: '/data/patients/p1/level-7-composite-poster-1.png',
};

let getUserMedia: Mock<(constraints: MediaStreamConstraints) => Promise<unknown>>;
let onSaveComposite: Mock<WorkspaceOperations['onSaveComposite']>;
let onWatchVideo: ReturnType<typeof vi.fn<(playback: PlaybackRequest) => void>>;
let objectUrls: number;

type ViewProps = {
  patient?: DesktopPatient | null;
  progress?: DesktopPatientProgress | null;
  scenarioId?: number;
};

function View({ patient = client, progress = null, scenarioId = 7 }: ViewProps) {
  const selected = findScenario(scenarioId);
  const workflow = useRecordingWorkflow({
    client: patient,
    scenario: selected,
    assetPaths: null,
    deviceUuid: 'device-1',
    settings: { shareAnonymousUsageData: true },
    onSaveComposite,
  });
  return (
    <>
      <LevelDetail
        workflow={workflow}
        detailOpen
        scenario={selected}
        client={patient}
        selectedProgress={progress}
        assetPaths={null}
        onBackToVideoSelection={() => undefined}
        onBackToMainMenu={() => undefined}
        onWatchVideo={onWatchVideo}
      />
      <SaveCelebration shown={workflow.state.celebrationShown} />
      <button type="button" onClick={workflow.resetRecordingWorkflow}>
        Reset workflow
      </button>
    </>
  );
}

function blobText(blob: Blob): Promise<string> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.readAsText(blob);
  });
}

const button = (name: string) => screen.getByRole('button', { name });
const status = () => screen.queryByRole('status')?.textContent ?? '';
const buttonRow = () =>
  Array.from(document.querySelectorAll('.button-row button')).map((b) => b.textContent);

beforeEach(() => {
  getUserMedia = vi.fn(() => Promise.resolve(new FakeStream()));
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { getUserMedia },
  });
  vi.stubGlobal('MediaRecorder', FakeRecorder);
  FakeRecorder.latest = null;
  FakeRecorder.failOnStart = false;
  objectUrls = 0;
  URL.createObjectURL = vi.fn(() => `blob:url-${++objectUrls}`);
  URL.revokeObjectURL = vi.fn();
  onSaveComposite = vi.fn(() => Promise.resolve());
  onWatchVideo = vi.fn();
  fakes.compose.mockReset();
  fakes.sendUsageEvent.mockReset();
  fakes.waitForVideoFrame.mockReset().mockResolvedValue(undefined);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function recordAnswer(user: ReturnType<typeof userEvent.setup>) {
  await user.click(button('Ready to record'));
  await user.click(button('Start recording'));
  await user.click(button('Stop recording'));
  await screen.findByRole('heading', { name: 'Self-recorded response' });
}

async function combine(user: ReturnType<typeof userEvent.setup>) {
  fakes.compose.mockResolvedValueOnce({
    videoBlob: new Blob(['combined'], { type: 'video/webm' }),
    posterBlob: new Blob(['png'], { type: 'image/png' }),
  } satisfies ComposerOutput);
  await user.click(button('Combine Videos'));
}

describe('LevelDetail', () => {
  it('keeps the recording controls locked without an open client', () => {
    render(<View patient={null} />);
    expect(screen.getByRole('heading', { name: 'Video 7: ' + scenario.title })).toBeVisible();
    expect(
      screen.getByText('Create or select a client first').closest('div.processing-card'),
    ).not.toBeNull();
    expect(screen.queryByRole('button', { name: 'Ready to record' })).toBeNull();
    expect(buttonRow()).toEqual([]);
  });

  it('records, combines and saves an answer, then celebrates for 3.9 s', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const { rerender } = render(<View />);
    expect(screen.getByRole('heading', { name: 'Bundled scenario video' })).toBeVisible();
    expect(document.querySelector('video.preview-video')).toHaveAttribute(
      'src',
      '/assets/scenarios/level7.mp4',
    );
    expect(buttonRow()).toEqual([]);

    await user.click(button('Ready to record'));
    expect(getUserMedia).toHaveBeenCalledWith({ video: { facingMode: 'user' }, audio: true });
    expect(status()).toBe(statusText.cameraReady('Ana'));
    expect(screen.getByRole('heading', { name: 'Live camera preview' })).toBeVisible();
    expect(buttonRow()).toEqual(['Start recording', 'Cancel']);

    await user.click(button('Start recording'));
    const preview = fakes.waitForVideoFrame.mock.calls[0][0] as HTMLVideoElement;
    expect(preview).toBeInstanceOf(HTMLVideoElement);
    expect(preview.muted).toBe(true);
    const recorder = FakeRecorder.latest!;
    expect(recorder.options).toBeUndefined();
    expect(recorder.startArgs).toEqual([]);
    expect(status()).toBe(statusText.recording('Ana'));
    expect(buttonRow()).toEqual(['Stop recording']);

    await user.click(button('Stop recording'));
    // The recording is rewritten with its duration first, by a module loaded on first use.
    const answerHeading = await screen.findByRole('heading', { name: 'Self-recorded response' });
    expect(recorder.stream.tracks.every((track) => track.stop.mock.calls.length > 0)).toBe(true);
    expect(status()).toBe(statusText.recorded(7));
    expect(answerHeading).toBeVisible();
    expect(screen.queryByRole('heading', { name: 'Live camera preview' })).toBeNull();
    expect(buttonRow()).toEqual(['Combine Videos', 'Rerecord Video']);

    const composing = deferred<ComposerOutput>();
    fakes.compose.mockReturnValueOnce(composing.promise);
    await user.click(button('Combine Videos'));
    const [input] = fakes.compose.mock.calls[0] as [
      { scenarioVideoUrl: string; responseBlob: Blob },
    ];
    expect(input.scenarioVideoUrl).toBe('/assets/scenarios/level7.mp4');
    expect(await blobText(input.responseBlob)).toBe('answer');
    expect(input.responseBlob.type).toBe('video/webm;codecs=vp8,opus');
    expect(button('Combining...')).toBeDisabled();
    expect(screen.getByText('Building the combined video locally')).toBeVisible();
    expect(status()).toBe(statusText.combining);
    // The bar moves with the composer's progress, whole percents only.
    const bar = screen.getByRole('progressbar', { name: 'Combined video progress' });
    expect(bar).toHaveAttribute('aria-valuenow', '0');
    const [, options] = fakes.compose.mock.calls[0] as [
      unknown,
      { onProgress: (fraction: number) => void },
    ];
    act(() => options.onProgress(0.426));
    expect(bar).toHaveAttribute('aria-valuenow', '42');

    const videoBlob = new Blob(['combined'], { type: 'video/webm' });
    const posterBlob = new Blob(['png'], { type: 'image/png' });
    await act(async () => composing.resolve({ videoBlob, posterBlob }));
    expect(status()).toBe(statusText.combined);
    expect(screen.queryByText('Building the combined video locally')).toBeNull();
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Combined practice video' })).toBeVisible();
    expect(buttonRow()).toEqual(['Rerecord Video', 'Save Combo']);

    const saving = deferred<void>();
    onSaveComposite.mockReturnValueOnce(saving.promise);
    await user.click(button('Save Combo'));
    expect(onSaveComposite).toHaveBeenCalledWith('p1', 7, videoBlob, posterBlob);
    expect(button('Saving...')).toBeDisabled();
    expect(status()).toBe(statusText.saving);
    expect(fakes.sendUsageEvent).not.toHaveBeenCalled();

    await act(async () => saving.resolve());
    rerender(<View progress={savedProgress} />);
    expect(fakes.sendUsageEvent).toHaveBeenCalledWith({
      deviceUuid: 'device-1',
      enabled: true,
      eventType: 'video_saved',
      videoNumber: 7,
    });
    expect(status()).toBe(statusText.saved);
    const celebration = document.querySelector('.save-celebration')!;
    expect(celebration).toHaveAttribute('aria-live', 'polite');
    expect(within(celebration as HTMLElement).getByText('You did it.')).toBeInTheDocument();
    expect(celebration.querySelectorAll('.celebration-ray')).toHaveLength(8);
    expect(celebration.querySelectorAll('.celebration-particle')).toHaveLength(12);
    expect(buttonRow()).toEqual(['Watch Video', 'Rerecord Video']);
    // The answer stays beside the saved combined video.
    expect(screen.getByText('Self-recorded response')).toBeVisible();
    expect(screen.queryByRole('button', { name: 'Ready to record' })).toBeNull();

    await act(async () => vi.advanceTimersByTime(3700));
    expect(document.querySelector('.save-celebration')).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(200));
    expect(document.querySelector('.save-celebration')).toBeNull();

    await user.click(button('Watch Video'));
    expect(onWatchVideo).toHaveBeenCalledWith({
      title: scenario.title,
      src: savedProgress.compositePath,
    });
  });

  it('shows the camera message when the camera is refused or the recorder fails to start', async () => {
    const user = userEvent.setup();
    getUserMedia.mockRejectedValueOnce(new DOMException('denied', 'NotAllowedError'));
    render(<View />);
    await user.click(button('Ready to record'));
    expect(status()).toBe(statusText.cameraFailed);
    expect(button('Ready to record')).toBeEnabled();

    await user.click(button('Ready to record'));
    FakeRecorder.failOnStart = true;
    await user.click(button('Start recording'));
    expect(status()).toBe(statusText.cameraFailed);
    expect(buttonRow()).toEqual(['Start recording', 'Cancel']);
  });

  it('keeps the answer when the composer fails, so combining can be tried again', async () => {
    const user = userEvent.setup();
    render(<View />);
    await recordAnswer(user);
    fakes.compose.mockRejectedValueOnce(new Error('Could not load the bundled scenario video.'));
    await user.click(button('Combine Videos'));
    expect(status()).toBe('Could not load the bundled scenario video.');
    expect(buttonRow()).toEqual(['Combine Videos', 'Rerecord Video']);
    await combine(user);
    expect(status()).toBe(statusText.combined);
  });

  it('keeps the combined video offered when the save fails, with no event and no celebration', async () => {
    const user = userEvent.setup();
    render(<View />);
    await recordAnswer(user);
    await combine(user);
    onSaveComposite.mockRejectedValueOnce(new Error('no path'));
    await user.click(button('Save Combo'));
    expect(status()).toBe(statusText.saveFailed);
    expect(button('Save Combo')).toBeEnabled();
    expect(screen.getByRole('heading', { name: 'Combined practice video' })).toBeVisible();
    expect(fakes.sendUsageEvent).not.toHaveBeenCalled();
    expect(document.querySelector('.save-celebration')).toBeNull();
  });

  it('says so when the take a save replaced could not be removed, and still celebrates', async () => {
    const user = userEvent.setup();
    render(<View />);
    await recordAnswer(user);
    await combine(user);
    onSaveComposite.mockResolvedValueOnce({ earlierTakeKept: true });
    await user.click(button('Save Combo'));
    expect(status()).toBe(statusText.savedEarlierTakeKept);
    expect(document.querySelector('.save-celebration')).not.toBeNull();
  });

  it('stops the camera, discards the answer and revokes its URL on reset and when leaving', async () => {
    const user = userEvent.setup();
    const { unmount } = render(<View />);
    await user.click(button('Ready to record'));
    await user.click(button('Cancel'));
    const firstStream = getUserMedia.mock.results[0].value as Promise<FakeStream>;
    expect((await firstStream).tracks.every((t) => t.stop.mock.calls.length === 1)).toBe(true);
    expect(status()).toBe('');
    expect(button('Ready to record')).toBeVisible();

    await recordAnswer(user);
    await user.click(button('Rerecord Video'));
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:url-1');
    expect(screen.queryByText('Self-recorded response')).toBeNull();

    await user.click(button('Ready to record'));
    await user.click(button('Start recording'));
    const recorder = FakeRecorder.latest!;
    unmount();
    expect(recorder.stream.tracks.every((t) => t.stop.mock.calls.length > 0)).toBe(true);
    expect(URL.createObjectURL).toHaveBeenCalledTimes(1);
  });

  it('discards a composition that ends after "Rerecord Video", and a save still reports', async () => {
    const user = userEvent.setup();
    render(<View />);
    await recordAnswer(user);
    const composing = deferred<ComposerOutput>();
    fakes.compose.mockReturnValueOnce(composing.promise);
    await user.click(button('Combine Videos'));
    await user.click(button('Rerecord Video'));
    expect(screen.queryByText('Building the combined video locally')).toBeNull();
    await act(async () => composing.resolve({ videoBlob: new Blob(['late']), posterBlob: null }));
    expect(screen.queryByRole('heading', { name: 'Combined practice video' })).toBeNull();
    expect(status()).toBe('');
    expect(button('Ready to record')).toBeVisible();

    await recordAnswer(user);
    await combine(user);
    const saving = deferred<void>();
    onSaveComposite.mockReturnValueOnce(saving.promise);
    await user.click(button('Save Combo'));
    await user.click(button('Rerecord Video'));
    await act(async () => saving.resolve());
    expect(status()).toBe(statusText.saved);
    expect(fakes.sendUsageEvent).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.save-celebration')).not.toBeNull();
  });

  it('clears the armed camera and the status when the scenario changes', async () => {
    const user = userEvent.setup();
    const { rerender } = render(<View />);
    await user.click(button('Ready to record'));
    expect(buttonRow()).toEqual(['Start recording', 'Cancel']);
    rerender(<View scenarioId={8} />);
    expect(buttonRow()).toEqual([]);
    expect(status()).toBe('');
    expect(screen.queryByRole('heading', { name: 'Live camera preview' })).toBeNull();
  });

  it.each([
    ['reset', 'reset'],
    ['leaving the page', 'unmount'],
  ])('stops a camera that is granted only after %s', async (_, how) => {
    const user = userEvent.setup();
    const granting = deferred<FakeStream>();
    getUserMedia.mockReturnValueOnce(granting.promise);
    const { unmount } = render(<View />);
    await user.click(button('Ready to record'));
    if (how === 'reset') await user.click(button('Reset workflow'));
    else unmount();
    const stream = new FakeStream();
    await act(async () => granting.resolve(stream));
    expect(stream.tracks.every((t) => t.stop.mock.calls.length === 1)).toBe(true);
    if (how === 'reset') {
      expect(status()).toBe('');
      expect(screen.queryByRole('heading', { name: 'Live camera preview' })).toBeNull();
    }
  });

  it.each<[string, DesktopPatientProgress | null, boolean]>([
    ['a record with a recording path', { ...savedProgress, recordingPath: '/r.webm' }, true],
    ['a record with a combined video only', savedProgress, false],
    ['no record', null, false],
  ])('"Saved" stat card with %s', (_, progress, shown) => {
    render(<View progress={progress} />);
    expect(screen.queryByText('Local recording on file') !== null).toBe(shown);
  });

  it('offers the saved video; "Rerecord Video" only clears the status and a camera failure hides it', async () => {
    const user = userEvent.setup();
    render(<View progress={savedProgress} />);
    expect(screen.getByRole('heading', { name: 'Combined practice video' })).toBeVisible();
    expect(buttonRow()).toEqual(['Watch Video', 'Rerecord Video']);
    expect(button('Ready to record')).toBeVisible();

    await user.click(button('Rerecord Video'));
    expect(buttonRow()).toEqual(['Watch Video', 'Rerecord Video']);

    getUserMedia.mockRejectedValueOnce(new Error('busy'));
    await user.click(button('Ready to record'));
    expect(status()).toBe(statusText.cameraFailed);
    expect(buttonRow()).toEqual([]);
    expect(button('Ready to record')).toBeVisible();
    expect(screen.getByRole('heading', { name: 'Combined practice video' })).toBeVisible();
  });
});
