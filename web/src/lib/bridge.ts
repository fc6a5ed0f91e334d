export function isDesktopShell(): boolean { return typeof window !== "undefined" && "__SHELL__" in window; }
