import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { FakeHost } from '../host-access/fake-host';
import { initialRecordingState, type RecordingState } from './recording-workflow';
import { useCloseGuard } from './use-close-guard';

afterEach(() => {
  cleanup();
  FakeHost.uninstall();
});

const answer = { blob: new Blob(['a']), url: 'blob:a' };
const told = (host: FakeHost) =>
  host.calls
    .filter((call) => call.command === 'set_unsaved_media')
    .map((call) => call.args?.unsaved);

describe('useCloseGuard', () => {
  it('asks while the workflow or a set-aside take holds unsaved media, and stops asking after', () => {
    const host = new FakeHost().answer('set_unsaved_media', () => null).install();
    const idle: RecordingState = { ...initialRecordingState };
    const recorded: RecordingState = { ...initialRecordingState, phase: 'recorded', answer };
    const { rerender } = renderHook(({ state, setAside }) => useCloseGuard(state, setAside), {
      initialProps: { state: idle, setAside: false },
    });
    rerender({ state: idle, setAside: true });
    rerender({ state: recorded, setAside: true });
    rerender({ state: idle, setAside: false });
    expect(told(host)).toEqual([false, true, false]);
  });
});
