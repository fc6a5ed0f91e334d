export interface SeenRequest {
  method: string;
  /** Path with its query string. */
  path: string;
  pathname: string;
  /** Header names in lower case. */
  headers: Record<string, string>;
  body: string;
  /** The body as received. */
  bytes: Buffer;
  /** The body parsed as JSON, when it was JSON. */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- tests read whatever fields they sent
  json: any;
  /** The decoded groups of a pattern route's match. */
  params?: string[];
}

export interface Answer {
  status?: number;
  /** A string is sent as text, anything else as JSON; absent means no body. */
  body?: unknown;
  headers?: Record<string, string>;
  delayMs?: number;
  /** Close the connection without answering (a network failure). */
  drop?: boolean;
  /** Written one piece per network write, with chunkDelayMs (2) between them. */
  stream?: Array<Buffer | Uint8Array>;
  chunkDelayMs?: number;
  /** With stream: the connection stays open after the last piece until this settles. */
  holdOpen?: Promise<unknown>;
}

/** A talk stream's line: an event (sent as "data: <json>") or a line as it stands ("data: [DONE]"). */
export type TalkLine = Record<string, unknown> | string;

/** How the stream's bytes are cut into writes. */
export type TalkCut = "whole" | "lines" | "byte" | number | number[];

export type Handler<S> = (request: SeenRequest, service: S) => Answer | Promise<Answer>;

export interface Gate {
  readonly waiting: number;
  release(): void;
}

export interface TokenPair {
  access_token: string;
  refresh_token: string;
}

export interface Service {
  readonly name: string;
  readonly url: string;
  readonly requests: SeenRequest[];
  route(method: string, pathname: string, handler: Handler<this>): this;
  routePattern(method: string, pattern: RegExp, handler: Handler<this>): this;
  script(method: string, pathname: string, ...answers: Answer[]): this;
  /** With `first`, only the first matching request is parked. */
  hold(method: string, pathname: string, options?: { first?: boolean }): Gate;
  calls(method: string, pathname: string): SeenRequest[];
  reset(): void;
}

/** Someone the auth area has met: signed in by phone, link or passkey, or named by a test's own session. */
export interface StandInUser {
  id: string;
  phone: string | null;
  email: string | null;
  first_name: string;
  last_name: string;
  referral_code?: string | null;
}

export interface MainService extends Service {
  /** The learn area's community decks by id. */
  marketplace: Map<
    string,
    {
      id: string;
      title: string;
      tag?: string;
      description?: string;
      questions: unknown[];
      owner: string;
      install_count: number;
    }
  >;
  /** Every credential the learn area issued. */
  credentials: Array<{ user: string; skill: string; level: string; score: number; evidence?: string }>;
  /** The auth area's users by id. */
  users: Map<string, StandInUser>;
  /** What the service "sent": one-time codes to phones and sign-in links to addresses, in order. */
  outbox: Array<{ kind: "code"; to: string; code: string } | { kind: "link"; to: string; token: string }>;
  lastCodeFor(phone: string): string | undefined;
  lastLinkFor(email: string): string | undefined;
  /** Keeps a passkey (its public key as a KeyObject, PEM text or JWK) for a user; gives its credential id. */
  registerPasskey(user: string, credentialId: string, publicKey: unknown): string;
  /** The relying party an assertion must name, and the origins allowed (null: any on that host). */
  passkeyRpId: string;
  passkeyOrigins: string[] | null;
  /** What GET /user/me answers for a signed-in request, beside the user's phone and e-mail. */
  account: Record<string, unknown>;
  /** What the account endpoints keep for one user beside the auth area's record (phone, e-mail, passkeys). */
  accountOf(user: string): AccountRecord;
  /** What GET /shapes/catalog lists, and the clouds it answers for ?name=<word>. */
  shapeCatalog: Array<{ name: string; [field: string]: unknown }>;
  shapeClouds: Record<string, number[]>;
  /** What the transcription endpoints answer for a well-formed upload. */
  transcript: string;
  /** What "/talk" and "/talk-free" stream. */
  talk: { lines: readonly TalkLine[]; cut: TalkCut; chunkDelayMs?: number };
  /** MP3 bytes the speech endpoints answer; null speaks each text with espeak-ng. */
  speechAudio: Buffer | null;
  /** What GET /stt-key answers a signed-in request. */
  sttKey: string;
  issueTokens(options?: { expiresIn?: number; user?: string; admin?: boolean }): TokenPair;
  sessionOf(request: SeenRequest): { exp: number; user: string } | null;
  expire(accessToken: string): void;
  /** What the memory endpoints keep for one user: context entries by device and key, synced turns. */
  memoryOf(user: string): {
    context: Map<string, { key: string; value: string; updated_at: string }>;
    turns: Array<{ device_id: string; turn_at: string; user_message: string; assistant_message: string }>;
    graph: unknown;
    conversations: unknown[];
    documents: Array<{
      id: string;
      title: string;
      doc_type: string;
      content: string;
      created_at?: string;
      metadata?: Record<string, unknown>;
    }>;
  };
  /** Every skill name a user offered through POST /skills/suggest, in order. */
  suggestedSkills: Array<{ user: string; name: string }>;
  /** The connections area: flows, issued codes, the bank link's tokens and linked banks. */
  connect: {
    returnOrigin: string;
    unavailable: Set<string>;
    banks: Set<string>;
  };
  /** Marks a provider connected for a user, with the status reply the service gives. */
  connectProvider(user: string, provider: string, status?: Record<string, unknown>): void;
  connectionsOf(user: string): Map<string, { connected: boolean; [field: string]: unknown }>;
  /** The wallet area (stand-in/wallet.mjs). */
  wallet: {
    circle: Map<string, CashWalletRecord>;
    challenges: Map<string, { user: string; kind: "setup" | "transfer"; done: boolean }>;
    waitlist: Array<{ email: string; region: string }>;
    accounts: Map<string, ConsoleWalletRecord>;
    onrampOpen: boolean;
  };
  /** Opens the provider wallet to a user; its address appears `readyAfter` provisions after the set-up. */
  enableCashWallet(
    user: string,
    options?: { blockchain?: string; readyAfter?: number; usdc?: number; address?: string },
  ): CashWalletRecord;
  /** The console wallet of a user, made with `fields` on first use. */
  consoleWallet(user: string, fields?: Partial<ConsoleWalletRecord>): ConsoleWalletRecord;
  addCredential(
    user: string,
    credential: { id: string; vc_id: string; vc_type?: string },
    verifyAnswer?: unknown,
  ): void;
  connectionsOfUser(user: string): Array<{ id: string; name: string; handle?: string | null; verified?: boolean }>;
  /** What the personal tools' endpoints answer one user. */
  personalOf(user: string): PersonalRecords;
  /** Every vision request that carried a whole JPEG, with the size its frame header gives. */
  visionFrames: Array<{ user: string; prompt: string; width: number; height: number; bytes: Buffer }>;
  /** The ad studio area: what it holds and every change the page asked of it. */
  studio: StudioState;
  /** The civic area: reports taken (the statistics count them), indicators, missions and programmes. */
  civic: CivicArea;
}

export interface PersonalRecords {
  /** GET /brief/today: null answers 404. */
  brief: Record<string, unknown> | null;
  /** What POST /brief/generate makes (and keeps as today's); null answers without a brief. */
  generated: Record<string, unknown> | null;
  clinical: Array<Record<string, unknown>>;
  insights: Array<Record<string, unknown>>;
  recommendations: Array<Record<string, unknown>>;
  skillGaps: Array<Record<string, unknown>>;
  /** GET /events?limit=N answers the first N. */
  events: Array<Record<string, unknown>>;
  stats: Record<string, unknown>;
}

/** The ad studio's records as the stand-in keeps them (fields as the service sends them). */
export interface StudioState {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- records as the page receives them
  variants: any[];
  approvals: Record<string, "approved" | "rejected">;
  published: Record<string, { platforms: string[]; postIds: Array<Record<string, string>> }>;
  settings: Record<string, string>;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- records as the page receives them
  stats: Record<string, any>;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- records as the page receives them
  leaderboard: any[];
  leverStats: {
    sampleSize: number;
    levers: Record<string, Array<{ value: string; lift: number; count: number }>>;
  } | null;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- a summary, or one per preset
  meta: any;
  accounts: Array<{ accountId: string; name?: string; fundingSource?: { displayName?: string } }>;
  boosts: Array<{ variantId: string; adId: string; adName?: string; status: string; dailyBudget?: number }>;
  interests: Array<{
    id: string;
    name: string;
    topic?: string;
    audienceSizeLowerBound?: number;
    audienceSizeUpperBound?: number;
  }>;
  failPublish: Set<string>;
  failUpdate: Set<string>;
  posts: Array<{ variantId: string; platform: string; caption: string; mediaUrl: string; ayrshareId: string }>;
  forgets: Array<{ variantId: string; platform: string; ayrshareId?: string }>;
  unpublished: string[];
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- bodies as they arrived
  boostRequests: any[];
  updates: Array<{ adId: string; status: string }>;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- bodies as they arrived
  briefs: any[];
  render: { id: string; total: number; completed: number } | null;
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- fixtures are whatever a test seeds
type Record_ = Record<string, any>;

export interface CivicArea {
  reports: Record_[];
  geo: Record_ | null;
  indicators: Record<string, Record_[]>;
  community: Record_[];
  /** user -> mission id -> {my_status, joined_at}. */
  signups: Map<string, Map<string, { my_status: string; joined_at?: string }>>;
  catalogue: Record_[];
  /** user -> {id, missionId, status, joinedAt, completedAt?}. */
  enrolments: Map<string, Record_[]>;
  /** user -> {missionId, matchScore, reasons}. */
  matches: Map<string, Record_[]>;
}

export interface AccountRecord {
  prefs: { sms_enabled?: boolean; email_enabled?: boolean };
  devices: Array<{ fingerprint: string; name?: string | null; last_seen: string }>;
  challenges: Set<string>;
  referral: string;
}

export interface VelmiService extends Service {
  /** user -> applications as taken, newest first, each with the `form_data` it carried. */
  applications: Map<string, Record_[]>;
  /** Issued permits by number: what a verification answers. */
  permits: Map<string, Record_>;
  applicationsOf(user: string): Record_[];
}

export interface StandIn {
  main: MainService;
  velmi: VelmiService;
  reset(): void;
  close(): Promise<void>;
}

export type UploadForm =
  | { ok: false; error: string }
  | { ok: true; form: "encoded"; container: "webm" | "ogg"; type: string; bytes: number }
  | { ok: true; form: "samples"; samples: number; seconds: number; peak: number };

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- a variant record with any fields replaced
export declare function makeVariant(n: number, fields?: Record<string, unknown>): any;

export declare function talkStreamBytes(lines: readonly TalkLine[]): Buffer;
export declare function cutBytes(bytes: Buffer, cut?: TalkCut): Buffer[];
export declare function talkStreamAnswer(lines: readonly TalkLine[], cut?: TalkCut, chunkDelayMs?: number): Answer;
export declare function speakToMp3(text: string): Promise<Buffer>;
export declare function describeUpload(request: SeenRequest): UploadForm;
/** The stand-in's combined meeting notes for a transcript. */
export declare function meetingNotesOf(transcript: string): string;
/** The Markdown the stand-in writes for a topic and a document type. */
export declare function generatedMarkdown(topic: string, type: string): string;
export declare function jpegSize(bytes: Buffer): { width: number; height: number } | null;
/** The deck the stand-in writes for a topic. */
export declare function generatedDeck(
  topic: string,
  count: number,
): { title: string; questions: Array<{ id: string; kind: string; prompt: string; answer: string; topic: string }> };
export declare function makeJwt(claims: Record<string, unknown>): string;
export declare function startStandIn(): Promise<StandIn>;

export interface CashWalletRecord {
  enabled: boolean;
  blockchain: string;
  address: string | null;
  readyAfter: number;
  usdc: number;
  transactions: Array<{ id: string; direction: string; usdc: number; created_at?: string; state?: string }>;
}

export interface ConsoleWalletRecord {
  currency: string;
  rate: number;
  /** The balance in millionths of a USDC. */
  micro: number;
  name: string | null;
  phone: string | null;
  rail?: string;
  eta?: string;
}
