// The local store as the page builds it, exposed for end-to-end checks.
import * as localStore from "../../../web/src/lib/storage/local-store.ts";
import * as documents from "../../../web/src/lib/storage/db.ts";
import * as sealing from "../../../web/src/lib/storage/sealed-text.ts";

(window as unknown as Record<string, unknown>).__orvaStore = { ...localStore, documents, sealing };
