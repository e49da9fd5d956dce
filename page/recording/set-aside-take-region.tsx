import { setAsideText, type SetAsideTake } from './set-aside-takes';

/** Moves the focus to the workflow's next control in `column`, as an offer leaves the page. */
export function focusWorkflowControl(column: HTMLElement): void {
  column
    .querySelector<HTMLElement>('.patient-ready-card button, :scope > .button-row button')
    ?.focus();
}

/**
 * Offers back a take that leaving the scenario set aside: "Restore it" brings it back into the
 * workflow (only while nothing else unsaved is held), "Discard it" lets it go.
 */
export function SetAsideTakeRegion({
  take,
  canRestore,
  onRestore,
  onDiscard,
}: {
  take: SetAsideTake;
  canRestore: boolean;
  onRestore: (take: SetAsideTake) => void;
  onDiscard: (take: SetAsideTake) => void;
}) {
  return (
    <section className="set-aside-take" aria-label="Set-aside take">
      <p>{setAsideText(take)}</p>
      <div className="button-row set-aside-take-actions">
        <button type="button" disabled={!canRestore} onClick={() => onRestore(take)}>
          Restore it
        </button>
        <button
          type="button"
          className="ghost-button"
          onClick={(event) => {
            const column = event.currentTarget.closest<HTMLElement>('.stack');
            if (column) focusWorkflowControl(column);
            onDiscard(take);
          }}
        >
          Discard it
        </button>
      </div>
    </section>
  );
}
