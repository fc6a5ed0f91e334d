import { renderHook } from "@testing-library/react";
import { useTranslations } from "./i18n.tsx";
import { MESSAGE_TABLES, type MessageTable } from "./messages.ts";

it("a language whose chunk never arrived reads as English, not as bare keys", () => {
  const german: MessageTable = { ...MESSAGE_TABLES.de };
  for (const ns of Object.keys(MESSAGE_TABLES.de)) delete MESSAGE_TABLES.de[ns];
  try {
    localStorage.setItem("orva_locale", "de");
    const { result } = renderHook(() => useTranslations("appError"));
    expect(result.current("title")).toBe(MESSAGE_TABLES.en.appError!.title);
  } finally {
    Object.assign(MESSAGE_TABLES.de, german);
  }
});
