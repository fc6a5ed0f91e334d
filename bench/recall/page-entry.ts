// What the recall benchmark runs in the program's page: the page's own store and recall.
import { saveEmbedding } from "../../web/src/lib/storage/local-store.ts";
import { deriveSealingKey } from "../../web/src/lib/storage/sealed-text.ts";
import { recallMemories } from "../../web/src/lib/memory/recall.ts";

(window as unknown as Record<string, unknown>).__orvaStore = { saveEmbedding, deriveSealingKey, recallMemories };
