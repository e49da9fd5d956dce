import { useId, useRef, type ReactNode } from 'react';
import { ModalFrame } from './modal-frame';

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
  const cancelRef = useRef<HTMLButtonElement>(null);
  return (
    <ModalFrame labelledBy={headingId} cardClassName="confirm-card" initialFocusRef={cancelRef}>
      <p className="eyebrow">{eyebrow}</p>
      <h2 id={headingId} title={typeof heading === 'string' ? heading : undefined}>
        {heading}
      </h2>
      <p className="muted">{message}</p>
      <div className="button-row">
        <button type="button" className="danger-button" onClick={onConfirm}>
          {confirmLabel}
        </button>
        <button ref={cancelRef} type="button" className="secondary-button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </ModalFrame>
  );
}
