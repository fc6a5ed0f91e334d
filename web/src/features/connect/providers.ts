// The outside services a user can connect, and the tools that need no connection.
export interface Provider {
  id: string;
  name: string;
  statusPath: string;
  category: "productivity" | "dev" | "communication" | "music";
  /** The mark's background colour and letters. */
  mark: { color: string; letters: string };
}

const provider = (
  id: string,
  name: string,
  category: Provider["category"],
  color: string,
  letters: string,
): Provider => ({
  id,
  name,
  statusPath: `/api/integrations/${id}/status`,
  category,
  mark: { color, letters },
});

export const PROVIDERS: readonly Provider[] = [
  provider("google", "Gmail + Drive", "productivity", "#ea4335", "G"),
  provider("notion", "Notion", "productivity", "#ffffff", "N"),
  provider("microsoft", "Microsoft 365", "productivity", "#0078d4", "M"),
  provider("linear", "Linear", "dev", "#5e6ad2", "L"),
  provider("github", "GitHub", "dev", "#24292f", "GH"),
  provider("slack", "Slack", "communication", "#4a154b", "S"),
  provider("todoist", "Todoist", "productivity", "#e44332", "T"),
  provider("spotify", "Spotify", "music", "#1db954", "S"),
  provider("strava", "Strava", "productivity", "#fc4c02", "S"),
];

export const BUILT_IN_TOOLS = [
  "toolWebSearch",
  "toolFetchUrl",
  "toolYouTube",
  "toolWikipedia",
  "toolStocks",
  "toolReddit",
  "toolHN",
  "toolWeather",
  "toolTranslation",
  "toolMeetingPrep",
  "toolGithubPublic",
] as const;

export interface ProviderStatus {
  connected: boolean;
  display?: string;
  display_name?: string;
  login?: string;
}

/** The badge of a connected provider: the first name the service gave, else the fixed word. */
export function badgeOf(status: ProviderStatus, fallback: string): string {
  return status.display || status.display_name || status.login || fallback;
}
