/** Leaves the running application for `url` as a new page load: everything restarts. */
export function loadPage(url: string): void {
  window.location.assign(url);
}

/** Loads the current page again. */
export function reloadPage(): void {
  window.location.reload();
}
