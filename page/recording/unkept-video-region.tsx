import { useState, type MouseEvent } from 'react';
import { unkeptVideoText, type UnkeptVideo } from '../domain/unkept-videos';
import { focusWorkflowControl } from './set-aside-take-region';

/**
 * Offers a combined video that a save wrote but never recorded: "Keep it" records it as the
 * scenario's saved combined video, "Delete it" deletes its files. While one runs both wait; a
 * failure leaves the offer as it was.
 */
export function UnkeptVideoRegion({
  video,
  onKeep,
  onDelete,
}: {
  video: UnkeptVideo;
  onKeep: (video: UnkeptVideo) => Promise<void>;
  onDelete: (video: UnkeptVideo) => Promise<void>;
}) {
  const [busy, setBusy] = useState(false);
  const answer =
    (run: (video: UnkeptVideo) => Promise<void>) => async (event: MouseEvent<HTMLElement>) => {
      const column = event.currentTarget.closest<HTMLElement>('.stack');
      setBusy(true);
      try {
        await run(video);
        if (column) focusWorkflowControl(column);
      } catch {
        // The offer stays; the clinician can try again.
      } finally {
        setBusy(false);
      }
    };
  return (
    <section className="unkept-video" aria-label="Practice video not kept">
      <p>{unkeptVideoText(video)}</p>
      <div className="button-row unkept-video-actions">
        <button type="button" disabled={busy} onClick={(event) => void answer(onKeep)(event)}>
          Keep it
        </button>
        <button
          type="button"
          className="danger-button"
          disabled={busy}
          onClick={(event) => void answer(onDelete)(event)}
        >
          Delete it
        </button>
      </div>
    </section>
  );
}
