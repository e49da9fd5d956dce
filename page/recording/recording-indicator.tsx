import { useEffect, useState } from 'react';
import { formatElapsed } from './elapsed-time';

type RecordingIndicatorProps = {
  /** When the recorder started (Date.now() clock), or null when not recording. */
  recordingStartedAt: number | null;
};

/**
 * Beside the status line: while recording, a red dot and the elapsed time (m:ss). Assistive
 * technology hears "Recording started" once when recording starts and "Recording stopped" once
 * when it stops, not the ticking time.
 */
export function RecordingIndicator({ recordingStartedAt }: RecordingIndicatorProps) {
  const recording = recordingStartedAt !== null;
  const [now, setNow] = useState(() => Date.now());
  const [announcement, setAnnouncement] = useState('');
  const [wasRecording, setWasRecording] = useState(recording);

  if (recording !== wasRecording) {
    setWasRecording(recording);
    setAnnouncement(recording ? 'Recording started' : 'Recording stopped');
  }

  useEffect(() => {
    if (recordingStartedAt === null) return;
    const timer = window.setInterval(() => setNow(Date.now()), 250);
    return () => window.clearInterval(timer);
  }, [recordingStartedAt]);

  return (
    <span className="recording-indicator">
      {recording ? (
        <span className="recording-indicator-time" aria-hidden="true">
          <span className="recording-dot" />
          {/* A reading older than the start (the first tick is yet to come) shows 0:00. */}
          {formatElapsed(recordingStartedAt, Math.max(now, recordingStartedAt))}
        </span>
      ) : null}
      <span className="visually-hidden" aria-live="polite">
        {announcement}
      </span>
    </span>
  );
}
