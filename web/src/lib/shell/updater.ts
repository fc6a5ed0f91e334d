// The shell's updater client: check the release feed, then download and install
// a signed package for the next start. Progress arrives on a channel.
import { Channel, Resource, invoke } from "./core";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdateRecord {
  rid: number;
  currentVersion: string;
  version: string;
  date: string;
  body: string;
  rawJson: Record<string, unknown>;
}

export class Update extends Resource {
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string;
  readonly body: string;
  readonly rawJson: Record<string, unknown>;

  constructor(record: UpdateRecord) {
    super(record.rid);
    this.currentVersion = record.currentVersion;
    this.version = record.version;
    this.date = record.date;
    this.body = record.body;
    this.rawJson = record.rawJson;
  }

  download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return invoke<void>("plugin:updater|download", { rid: this.rid, onEvent: new Channel<DownloadEvent>(onEvent) });
  }

  install(): Promise<void> {
    return invoke<void>("plugin:updater|install", { rid: this.rid });
  }

  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return invoke<void>("plugin:updater|download_and_install", {
      rid: this.rid,
      onEvent: new Channel<DownloadEvent>(onEvent),
    });
  }
}

// Null when the feed has nothing newer than the running version.
export async function check(options: Record<string, unknown> = {}): Promise<Update | null> {
  const record = await invoke<UpdateRecord | null>("plugin:updater|check", options);
  return record ? new Update(record) : null;
}
