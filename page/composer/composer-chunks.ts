// The composer and the WebM fix-up bring mediabunny, most of the page's script, and neither is
// needed before a recording: they are separate chunks, loaded when first used and fetched
// ahead in idle time once the first screen is up (`preloadComposer`).
import type { ComposerInput, ComposerOptions, ComposerOutput } from './composer-types';

/** `load` run once; a load that failed is tried again at the next call. */
function loadOnce<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () => {
    loading ??= load().catch((error: unknown) => {
      loading = null;
      throw error;
    });
    return loading;
  };
}

const loadComposer = loadOnce(() => import('./compose-combined-video'));
const loadWebmFixup = loadOnce(() => import('./webm-fixup'));

/** As `composeCombinedVideo` of `compose-combined-video.ts`, loading it first. */
export async function composeCombinedVideo(
  input: ComposerInput,
  options?: ComposerOptions,
): Promise<ComposerOutput> {
  const composer = await loadComposer();
  return composer.composeCombinedVideo(input, options);
}

/**
 * As `makeSeekableWebm` of `webm-fixup.ts`, loading it first; the recording unchanged when it
 * cannot be loaded, so that a recording is never lost here.
 */
export async function makeSeekableWebm(recording: Blob): Promise<Blob> {
  const fixup = await loadWebmFixup().catch(() => null);
  return fixup ? fixup.makeSeekableWebm(recording) : recording;
}

/** Fetches both ahead, so that the first recording and "Combine Videos" do not wait. */
export function preloadComposer(): Promise<void> {
  return Promise.all([loadComposer(), loadWebmFixup()]).then(
    () => undefined,
    () => undefined,
  );
}
