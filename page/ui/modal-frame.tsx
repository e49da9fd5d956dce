import { useRef, type ReactNode, type RefObject } from 'react';
import { firstTabStopIn, useDialogFocus } from './use-dialog-focus';

export type ModalFrameProps = {
  /** The id of the heading that names the dialog. */
  labelledBy: string;
  /** The class of the card inside the overlay. */
  cardClassName: string;
  /** The control that takes the focus when the dialog opens: the choice that changes nothing. */
  initialFocusRef: RefObject<HTMLElement | null>;
  children: ReactNode;
};

/**
 * A modal dialog over the whole window: the overlay, its card, and modal focus (the rest of
 * the page inert, Tab kept inside, focus back to the opener on close, or to the first control
 * of the main area).
 */
export function ModalFrame({
  labelledBy,
  cardClassName,
  initialFocusRef,
  children,
}: ModalFrameProps) {
  const overlayRef = useRef<HTMLDivElement>(null);
  useDialogFocus(overlayRef, initialFocusRef, firstTabStopIn('main'));
  return (
    <div
      ref={overlayRef}
      className="confirm-overlay"
      role="dialog"
      aria-modal="true"
      aria-labelledby={labelledBy}
    >
      <div className={cardClassName}>{children}</div>
    </div>
  );
}
