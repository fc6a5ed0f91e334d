// Web-push service worker: shows a reply that arrived while no page was looking,
// and brings the talk page forward when the notification is clicked.
const TALK = "/talk";

// Only a path on this site is opened; anything else (another origin, "javascript:") opens the talk page.
function sameOriginUrl(url) {
  if (typeof url !== "string" || url === "") return TALK;
  try {
    const resolved = new URL(url, self.location.origin);
    return resolved.origin === self.location.origin ? resolved.href : TALK;
  } catch {
    return TALK;
  }
}

self.addEventListener("push", (event) => {
  let payload = {};
  if (event.data) {
    try {
      payload = event.data.json();
    } catch {
      return; // not ours to show
    }
  }
  if (payload === null || typeof payload !== "object") payload = {};
  event.waitUntil(
    self.registration.showNotification(typeof payload.title === "string" && payload.title ? payload.title : "Orva", {
      body: typeof payload.body === "string" ? payload.body : "",
      icon: "/orva-logo.svg",
      badge: "/orva-logo.svg",
      tag: "orva-response",
      renotify: true,
      data: { url: typeof payload.url === "string" && payload.url ? payload.url : TALK },
    }),
  );
});

self.addEventListener("notificationclick", (event) => {
  event.notification.close();
  const target = sameOriginUrl(event.notification.data && event.notification.data.url);
  event.waitUntil(
    self.clients.matchAll({ type: "window", includeUncontrolled: true }).then((windows) => {
      const open = windows.find((client) => client.url.includes(TALK) && "focus" in client);
      if (open) return open.focus();
      return self.clients.openWindow(target);
    }),
  );
});
