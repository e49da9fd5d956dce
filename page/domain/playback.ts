/** A saved combined video to play in the playback overlay. */
export type PlaybackRequest = { title: string; src: string };
