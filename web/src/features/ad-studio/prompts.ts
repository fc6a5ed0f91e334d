// Questions and notices of the studio block until answered, in a browser and in the desktop shell
// alike (the shell shows the page's script dialogs itself).
export function ask(question: string): boolean {
  return window.confirm(question);
}

export function notify(message: string): void {
  window.alert(message);
}
