// Early access to the cash wallet: an e-mail address and a country, pre-filled
// from the account and the civic location when they are known.
import { useEffect, useState, type FormEvent } from "react";
import { Helmet } from "react-helmet-async";
import { apiGet, apiPost } from "../../lib/api-client.ts";
import { flagEmoji } from "../../lib/countries.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { loadCountries, type PlaceCountry } from "../../lib/places.ts";
import { getMetadata } from "../../lib/storage/local-store.ts";

/** The country of the stored civic location, or "" when it is missing or unreadable. */
async function civicCountry(): Promise<string> {
  try {
    const value: unknown = JSON.parse(await getMetadata("civic_location"));
    const country = value && typeof value === "object" ? (value as { country?: unknown }).country : undefined;
    return typeof country === "string" ? country : "";
  } catch {
    return "";
  }
}

export default function WalletWaitlist() {
  const t = useTranslations("walletWaitlist");
  const [countries, setCountries] = useState<readonly PlaceCountry[]>([]);
  const [email, setEmail] = useState("");
  const [country, setCountry] = useState("");
  const [error, setError] = useState("");
  const [state, setState] = useState<"idle" | "posting" | "done">("idle");

  useEffect(() => {
    let live = true;
    const list = loadCountries();
    list.then(
      (all) => live && setCountries(all),
      () => {},
    );
    (async () => {
      const me = await apiGet<{ email?: unknown; user_region?: unknown }>("/api/user/me");
      if (!live) return;
      if (typeof me?.email === "string" && me.email) setEmail(me.email);
      const wanted = (await civicCountry()) || (typeof me?.user_region === "string" ? me.user_region : "");
      const found = (await list).find((c) => c.isoCode === wanted.toUpperCase());
      if (live && found) setCountry(found.isoCode);
    })().catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!email.includes("@")) return setError(t("invalidEmail"));
    if (!country) return setError(t("selectCountryError"));
    setError("");
    setState("posting");
    const region = countries.find((c) => c.isoCode === country)?.name || country;
    try {
      await apiPost("/api/wallet/waitlist", { email: email.trim(), region });
      setState("done");
    } catch {
      setState("idle");
      setError(t("genericError"));
    }
  };

  const field =
    "w-full rounded-xl border border-white/15 bg-black px-3 py-2.5 text-sm text-white placeholder:text-zinc-500";
  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-16 text-white sm:px-6">
      <Helmet>
        <title>{t("pageTitle")}</title>
      </Helmet>
      <div className="mx-auto w-full max-w-md space-y-5">
        <h1 className="text-2xl font-semibold">{t("heading")}</h1>
        <p className="text-sm text-zinc-300">{t("intro")}</p>
        {state === "done" ? (
          <p
            role="status"
            className="rounded-2xl border border-emerald-400/30 bg-emerald-500/10 p-4 text-sm text-emerald-300"
          >
            {t("doneMessage")}
          </p>
        ) : (
          <form onSubmit={(e) => void submit(e)} className="space-y-3">
            <label className="block space-y-1">
              <span className="text-sm text-zinc-300">{t("emailLabel")}</span>
              <input
                type="email"
                required
                autoComplete="email"
                placeholder={t("emailPlaceholder")}
                value={email}
                onChange={(e) => setEmail(e.target.value)}
                className={field}
              />
            </label>
            <label className="block space-y-1">
              <span className="text-sm text-zinc-300">{t("countryLabel")}</span>
              <select required value={country} onChange={(e) => setCountry(e.target.value)} className={field}>
                <option value="" disabled>
                  {t("selectCountry")}
                </option>
                {countries.map((c) => (
                  <option key={c.isoCode} value={c.isoCode}>{`${flagEmoji(c.isoCode)} ${c.name}`}</option>
                ))}
              </select>
            </label>
            {error && (
              <p role="alert" className="text-sm text-red-400">
                {error}
              </p>
            )}
            <button
              type="submit"
              disabled={state === "posting"}
              className="w-full rounded-full bg-white py-2.5 text-sm font-medium text-black hover:bg-zinc-200 disabled:opacity-50"
            >
              {state === "posting" ? t("joining") : t("submit")}
            </button>
          </form>
        )}
        <p className="text-xs text-zinc-400">{t("footerNote")}</p>
      </div>
    </main>
  );
}
