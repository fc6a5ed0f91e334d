import { useState } from "react";
import { useTranslations } from "../../lib/i18n.tsx";
import { exportMyData } from "./data-export.ts";
import { Section, buttonLook } from "./section.tsx";

export function ExportSection() {
  const t = useTranslations("account");
  const [preparing, setPreparing] = useState(false);
  const run = async () => {
    setPreparing(true);
    await exportMyData();
    setPreparing(false);
  };
  return (
    <Section title={t("export.heading")}>
      <p className="text-sm text-zinc-400">{t("export.explain")}</p>
      <button type="button" className={`${buttonLook} mt-4`} disabled={preparing} onClick={() => void run()}>
        {preparing ? t("export.preparing") : t("export.button")}
      </button>
    </Section>
  );
}
