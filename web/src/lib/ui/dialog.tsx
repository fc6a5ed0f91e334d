import { useEffect, useLayoutEffect, useRef, type ReactNode, type RefObject } from "react";

export interface DialogProps {
  /** The accessible name. */
  label: string;
  /**
   * Escape and a click outside the panel. Left out, neither closes the dialog: it ends only
   * through its own buttons.
   */
  onDismiss?: () => void;
  /**
   * Takes the focus on opening, and again whenever the focused element went away (a step
   * replaced); else the first focusable element inside, else the dialog.
   */
  initialFocus?: RefObject<HTMLElement | null>;
  /** Where the panel sits on the screen: the dialog itself is a layer over all of it. */
  className?: string;
  /** The dimming behind, as `backdrop:` classes. */
  backdropClassName?: string;
  children: ReactNode;
}

const FOCUSABLE =
  "button:not(:disabled), [href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex='-1'])";

function focusables(container: HTMLElement): HTMLElement[] {
  // Engines without checkVisibility count every control as shown.
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => !element.closest("[inert]") && (element.checkVisibility?.() ?? true),
  );
}

/**
 * Every overlay of the page: a native modal dialog (the rest of the page inert), focus moved in
 * on opening, kept inside with Tab and given back to where it was on closing. The dialog covers
 * the screen and the panel lies inside it, so a click on the dialog itself is a click outside.
 */
export function Dialog({
  label,
  onDismiss,
  initialFocus,
  className = "",
  backdropClassName = "",
  children,
}: DialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const dismiss = useRef(onDismiss);
  // A press that began on the panel and ended outside it (a text selection) is no click outside.
  const pressedInside = useRef(false);
  useEffect(() => {
    dismiss.current = onDismiss;
  });

  const focusIn = (element: HTMLDialogElement) => {
    const wanted = initialFocus?.current;
    const target = wanted?.isConnected && !wanted.matches(":disabled") ? wanted : (focusables(element)[0] ?? element);
    target.focus();
  };

  // A control that had the focus and went away leaves it nowhere: bring it back in.
  useEffect(() => {
    const element = dialog.current!;
    const active = document.activeElement;
    if (!element.contains(active) || active === element) focusIn(element);
  });

  // Before paint, so the page never shows the dialog outside the top layer.
  useLayoutEffect(() => {
    const element = dialog.current!;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    // Engines without modal dialogs (test DOMs) still show it.
    if (typeof element.showModal === "function") element.showModal();
    else element.setAttribute("open", "");
    focusIn(element);
    return () => {
      if (typeof element.close === "function") element.close();
      if (previous?.isConnected) previous.focus({ preventScroll: true });
    };
    // Once per opening: the dialog is mounted when it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <dialog
      ref={dialog}
      aria-label={label}
      aria-modal="true"
      tabIndex={-1}
      className={`fixed inset-0 m-0 h-full max-h-none w-full max-w-none overflow-hidden border-0 bg-transparent p-0 text-white ${backdropClassName} ${className}`}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          // Kept from the browser, whose own close would take the dialog away behind React's back.
          event.preventDefault();
          dismiss.current?.();
          return;
        }
        if (event.key !== "Tab") return;
        const inside = focusables(event.currentTarget);
        const first = inside[0];
        const last = inside[inside.length - 1];
        if (!first || !last) {
          event.preventDefault();
          return;
        }
        const active = document.activeElement;
        if (event.shiftKey && (active === first || active === event.currentTarget)) {
          event.preventDefault();
          last.focus();
        } else if (!event.shiftKey && active === last) {
          event.preventDefault();
          first.focus();
        }
      }}
      onCancel={(event) => {
        // A close request other than Escape (a phone's back gesture) dismisses like Escape.
        event.preventDefault();
        dismiss.current?.();
      }}
      onClose={(event) => {
        // Closed by the browser all the same: open again while React still shows it.
        const element = event.currentTarget;
        if (element.isConnected && typeof element.showModal === "function") element.showModal();
      }}
      onPointerDown={(event) => {
        pressedInside.current = event.target !== event.currentTarget;
      }}
      onClick={(event) => {
        const outside = event.target === event.currentTarget && !pressedInside.current;
        pressedInside.current = false;
        if (outside) dismiss.current?.();
      }}
    >
      {children}
    </dialog>
  );
}
