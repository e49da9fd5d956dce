import { useState } from 'react';
import type { PlaybackRequest } from '../domain/playback';

/** The saved combined video shown in the playback overlay, if any. */
export function usePlayback() {
  const [playback, setPlayback] = useState<PlaybackRequest | null>(null);
  return { playback, play: setPlayback, close: () => setPlayback(null) };
}
