import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { FakeHost } from '../host-access/fake-host';
import { initialRecordingState, type RecordingState } from './recording-workflow';
import { useCloseGuard } from './use-close-guard';

const answer = { blob: new Blob(['answer']), url: 'blob:answer' };
const combined = { ...answer, poster: null };

const at = (held: Partial<RecordingState>): RecordingState => ({
  ...initialRecordingState,
  ...held,
});

// Whether leaving the page now would be asked about, as the engine sees it.
function leavingAsks(): boolean {
  const event = new Event('beforeunload', { cancelable: true });
  window.dispatchEvent(event);
  return event.defaultPrevented;
}

const told = (host: FakeHost) =>
  host.calls
    .filter((call) => call.command === 'set_unsaved_media')
    .map((call) => call.args?.unsaved);

describe('useCloseGuard', () => {
  let unmount: (() => void) | undefined;
  afterEach(() => {
    unmount?.();
    unmount = undefined;
    cleanup();
    FakeHost.uninstall();
  });

  it.each<[string, boolean, RecordingState]>([
    ['nothing held', false, at({})],
    ['camera open only', false, at({ phase: 'ready' })],
    ['recording', true, at({ phase: 'recording' })],
    ['answer unsaved', true, at({ phase: 'recorded', answer })],
    ['combined video unsaved', true, at({ phase: 'combined', answer, combined })],
    ['combined video saved', false, at({ phase: 'saved', answer })],
  ])('%s: leaving the page asks: %s', (_name, asks, state) => {
    ({ unmount } = renderHook(() => useCloseGuard(state)));
    expect(leavingAsks()).toBe(asks);
  });

  it('stops asking once the take is saved, and when the view goes away', () => {
    const view = renderHook(({ state }) => useCloseGuard(state), {
      initialProps: { state: at({ phase: 'recorded', answer }) },
    });
    expect(leavingAsks()).toBe(true);
    view.rerender({ state: at({ phase: 'saved', answer }) });
    expect(leavingAsks()).toBe(false);
    view.rerender({ state: at({ phase: 'combined', answer, combined }) });
    expect(leavingAsks()).toBe(true);
    view.unmount();
    expect(leavingAsks()).toBe(false);
  });

  it('asks while the workflow or a set-aside take holds unsaved media, and stops asking after', () => {
    const host = new FakeHost().answer('set_unsaved_media', () => null).install();
    const idle = at({});
    const recorded = at({ phase: 'recorded', answer });
    const { rerender } = renderHook(({ state, setAside }) => useCloseGuard(state, setAside), {
      initialProps: { state: idle, setAside: false },
    });
    rerender({ state: idle, setAside: true });
    expect(leavingAsks()).toBe(true);
    rerender({ state: recorded, setAside: true });
    rerender({ state: idle, setAside: false });
    expect(leavingAsks()).toBe(false);
    expect(told(host)).toEqual([false, true, false]);
  });
});
