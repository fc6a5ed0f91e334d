// What the recall benchmark runs in the program's page: the page's own store and
// recall, and the pieces recall is made of, to time each apart.
import { saveEmbedding, newestEmbeddingsSealed } from "../../web/src/lib/storage/local-store.ts";
import { openSqlDatabase } from "../../web/src/lib/storage/sqlite-backend.ts";
import { deriveSealingKey, unseal } from "../../web/src/lib/storage/sealed-text.ts";
import { cosineSimilarity, recallMemories } from "../../web/src/lib/memory/recall.ts";

(window as unknown as Record<string, unknown>).__orvaStore = {
  saveEmbedding,
  deriveSealingKey,
  recallMemories,
  newestEmbeddingsSealed,
  openSqlDatabase,
  cosineSimilarity,
  unseal,
};
