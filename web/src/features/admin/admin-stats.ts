// What the console reads of GET "/admin/stats"; an absent list counts as empty.
export interface AdminStats {
  users_total?: number;
  users_7d?: number;
  active_users_7d?: number | null;
  active_users_7d_prev?: number | null;
  identified_sessions_7d?: number;
  anonymous_sessions_7d?: number;
  sessions_7d?: number;
  sessions_7d_prev?: number | null;
  sessions_today?: number;
  messages_7d?: number;
  messages_today?: number;
  messages_per_session?: number;
  messages_per_session_prev?: number | null;
  chat_started_today?: number;
  conversations_total?: number;
  documents_total?: number;
  top_events_7d?: Array<{ name: string; count: number }>;
  tool_usage_7d?: Array<{ tool: string; count: number }>;
  model_usage_7d?: Array<{ provider: string; model: string; count: number }>;
  web_to_app_funnel?: Array<{ step: string; count: number }>;
  drip_sent_today?: number;
}

export const STATS_PATH = "/admin/stats";

export const sumOf = (rows: ReadonlyArray<{ count: number }> | undefined) =>
  (rows ?? []).reduce((sum, row) => sum + row.count, 0);
