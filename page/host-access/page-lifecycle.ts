/**
 * The page's own life in the window: asking before a reload or a navigation would discard
 * unsaved media, and the notice the page shows after the window reloaded it because its
 * process had stopped.
 */

/** The query the window adds to the page's address when it reloads a page that stopped. */
export const RELOADED_AFTER_FAILURE_QUERY = 'reloaded=after-failure';

export const RELOADED_AFTER_FAILURE_NOTICE =
  'The page stopped unexpectedly and was reloaded. The unsaved recording could not be kept.';

let reloadNotice: string | null | undefined;

/**
 * The notice to show once when this page load is the window's reload after a failure, else
 * null. The query is taken off the address at the first call, so that it is shown once; later
 * calls in the same page load give the same answer.
 */
export function takeReloadNotice(): string | null {
  if (reloadNotice !== undefined) return reloadNotice;
  reloadNotice = null;
  if (typeof window === 'undefined') return reloadNotice;
  const query = window.location.search.replace(/^\?/, '');
  if (query.split('&').includes(RELOADED_AFTER_FAILURE_QUERY)) {
    reloadNotice = RELOADED_AFTER_FAILURE_NOTICE;
    window.history.replaceState(null, '', window.location.pathname + window.location.hash);
  }
  return reloadNotice;
}

/** Forgets what takeReloadNotice() found (for tests of a fresh page load). */
export function resetReloadNoticeForTests(): void {
  reloadNotice = undefined;
}

/**
 * Makes the engine ask before the page is reloaded or left (F5, the browser's Back, a closing
 * window), until the returned function is called.
 */
export function askBeforeLeavingPage(): () => void {
  if (typeof window === 'undefined') return () => {};
  const ask = (event: BeforeUnloadEvent) => {
    event.preventDefault();
    // Older engines ask only when a return value is set.
    event.returnValue = '';
  };
  window.addEventListener('beforeunload', ask);
  return () => window.removeEventListener('beforeunload', ask);
}
