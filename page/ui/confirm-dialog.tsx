import { useId, type ReactNode } from 'react';

export type ConfirmDialogProps = {
  eyebrow: string;
  heading: ReactNode;
  /** What confirming does, in the dialog's muted paragraph. */
  message: string;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
};

/** A modal confirmation over the whole window: a danger button and "Cancel"; only they close it. */
export function ConfirmDialog({
  eyebrow,
  heading,
  message,
  confirmLabel,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const headingId = useId();
  return (
    <div className="confirm-overlay" role="dialog" aria-modal="true" aria-labelledby={headingId}>
      <div className="confirm-card">
        <p className="eyebrow">{eyebrow}</p>
        <h2 id={headingId}>{heading}</h2>
        <p className="muted">{message}</p>
        <div className="button-row">
          <button type="button" className="danger-button" onClick={onConfirm}>
            {confirmLabel}
          </button>
          <button type="button" className="secondary-button" onClick={onCancel}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
