import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { isDesktopShell } from "../../lib/bridge.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { Dialog } from "../../lib/ui/dialog.tsx";
import { writeKey } from "../../lib/session-keys.ts";
import { getMetadata, setMetadata } from "../../lib/storage/metadata.ts";
import { citiesOf, loadedPlaces, loadPlaces, statesOf, type PlaceData } from "../../lib/places.ts";

export interface OnboardingWizardProps {
  onClose: () => void;
}

export const ONBOARDING_DONE_KEY = "orva_onboarding_done";
const FADE_MS = 200;

interface CivicLocation {
  country?: unknown;
  state?: unknown;
  city?: unknown;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** Asks for the microphone only to obtain access: the stream is stopped at once. */
async function requestMicrophone(): Promise<void> {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  for (const track of stream.getTracks()) track.stop();
}

function markFinished() {
  writeKey(ONBOARDING_DONE_KEY, "1");
  setMetadata("onboarding_done", "1").catch(() => {});
  window.dispatchEvent(new StorageEvent("storage", { key: ONBOARDING_DONE_KEY, newValue: "1" }));
}

export default function OnboardingWizard({ onClose }: OnboardingWizardProps) {
  const t = useTranslations("onboarding");
  const navigate = useNavigate();
  const [step, setStep] = useState(1);
  const [shown, setShown] = useState(false);
  const [name, setName] = useState("");
  const [nameKnown, setNameKnown] = useState(false);
  const [micError, setMicError] = useState(false);
  const [requesting, setRequesting] = useState(false);
  const [country, setCountry] = useState("US");
  const [state, setState] = useState("");
  const [city, setCity] = useState("");
  const [places, setPlaces] = useState<PlaceData | null>(loadedPlaces);
  const nameField = useRef<HTMLInputElement>(null);
  // Each step's way on, which takes the focus when its step comes.
  const primary = useRef<HTMLButtonElement>(null);
  const timers = useRef<number[]>([]);

  const later = useCallback((ms: number, run: () => void) => {
    timers.current.push(window.setTimeout(run, ms));
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((id) => window.clearTimeout(id));
  }, []);

  useEffect(() => {
    let live = true;
    later(20, () => setShown(true));
    void (async () => {
      try {
        const stored = await getMetadata("user_name");
        if (live && stored) {
          setName(stored);
          setNameKnown(true);
        }
      } catch {
        // no name known: the name step stays
      }
      let data: PlaceData | null = null;
      try {
        data = await loadPlaces();
        if (live) setPlaces(data);
      } catch {
        // the location step then offers no lists
      }
      try {
        const raw = await getMetadata("civic_location");
        if (!live || !raw) return;
        const saved = JSON.parse(raw) as CivicLocation | null;
        const savedCountry = text(saved?.country);
        const savedState = text(saved?.state);
        const savedCity = text(saved?.city);
        const chosenCountry = savedCountry || "US";
        if (savedCountry) setCountry(savedCountry);
        if (savedState) {
          const match = data ? statesOf(data, chosenCountry).find((s) => s.name === savedState) : undefined;
          setState(match ? match.isoCode : savedState);
        }
        if (savedCity) setCity(savedCity);
      } catch {
        // an unreadable location is as none
      }
    })();
    return () => {
      live = false;
    };
  }, [later]);

  const goTo = (next: number) => {
    setShown(false);
    later(FADE_MS, () => {
      setStep(next);
      setShown(true);
    });
  };

  // The name field takes focus once its step is on the page: a timer of its own could fire before
  // a busy page rendered the step, and then never focus anything.
  useEffect(() => {
    if (step === 2) nameField.current?.focus();
  }, [step]);

  const back = () => {
    if (step === 2) goTo(1);
    else if (step === 3) goTo(nameKnown ? 1 : 2);
    else if (step > 3) goTo(step - 1);
  };

  const skip = () => {
    markFinished();
    onClose();
  };

  const finish = () => {
    markFinished();
    onClose();
    void navigate("/talk");
  };

  const saveName = async () => {
    const trimmed = name.trim();
    if (!trimmed) return;
    try {
      await setMetadata("user_name", trimmed);
    } catch {
      // the wizard goes on as if it were saved
    }
    goTo(3);
  };

  const askMicrophone = async () => {
    if (isDesktopShell()) {
      goTo(4);
      return;
    }
    setRequesting(true);
    setMicError(false);
    try {
      await requestMicrophone();
      goTo(4);
    } catch {
      setMicError(true);
    } finally {
      setRequesting(false);
    }
  };

  const states = places ? statesOf(places, country) : [];
  const cities = places ? citiesOf(places, country, state) : [];

  const saveLocation = async () => {
    const stateName = states.find((s) => s.isoCode === state)?.name ?? state;
    try {
      await setMetadata("civic_location", JSON.stringify({ country, state: stateName, city }));
    } catch {
      // the wizard goes on as if it were saved
    }
    goTo(5);
  };

  const path = nameKnown ? [1, 3, 4, 5] : [1, 2, 3, 4, 5];
  const mainButton = "w-full rounded-full bg-white py-3 text-[15px] font-medium text-black disabled:opacity-40";
  const select =
    "w-full rounded-xl border border-white/10 bg-zinc-950 px-4 py-3 text-[15px] focus:border-white/30 focus:ring-0";

  let content: ReactNode;
  if (step === 1) {
    content = (
      <>
        <img src="/orva-logo.svg" alt={t("logoAlt")} width={48} height={48} className="mx-auto mb-8 opacity-90" />
        <Title>{t("welcomeTitle")}</Title>
        <Body>{t("welcomeBody")}</Body>
        <button ref={primary} type="button" className={mainButton} onClick={() => goTo(nameKnown ? 3 : 2)}>
          {t("getStarted")}
        </button>
      </>
    );
  } else if (step === 2) {
    content = (
      <>
        <Title>{t("nameTitle")}</Title>
        <input
          ref={nameField}
          type="text"
          value={name}
          autoComplete="off"
          placeholder={t("namePlaceholder")}
          aria-label={t("namePlaceholder")}
          onChange={(event) => setName(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void saveName();
          }}
          className="mb-6 w-full rounded-xl border border-white/10 bg-zinc-950 px-4 py-3 text-[15px] text-white placeholder:text-zinc-500 focus:border-white/30 focus:ring-0"
        />
        <button type="button" className={mainButton} disabled={!name.trim()} onClick={() => void saveName()}>
          {t("continue")}
        </button>
      </>
    );
  } else if (step === 3) {
    content = (
      <>
        <svg
          data-testid="mic-icon"
          viewBox="0 0 24 24"
          className="mx-auto mb-8 h-10 w-10 text-white/80"
          fill="none"
          stroke="currentColor"
          strokeWidth="1.5"
        >
          <rect x="9" y="3" width="6" height="11" rx="3" />
          <path d="M5 11a7 7 0 0014 0M12 18v3" />
        </svg>
        <Title>{t("micTitle")}</Title>
        <Body>{t("micBody")}</Body>
        {micError && (
          <p role="alert" className="-mt-4 mb-6 text-sm text-red-400">
            {t("micError")}
          </p>
        )}
        <button
          ref={primary}
          type="button"
          className={mainButton}
          disabled={requesting}
          onClick={() => void askMicrophone()}
        >
          {requesting ? t("requesting") : t("continue")}
        </button>
      </>
    );
  } else if (step === 4) {
    content = (
      <>
        <Title>{t("locationTitle")}</Title>
        <Body small>{t("locationBody")}</Body>
        <div className="mb-6 flex flex-col gap-3">
          <select
            aria-label={t("country")}
            value={country}
            onChange={(event) => {
              setCountry(event.target.value);
              setState("");
              setCity("");
            }}
            className={`${select} text-white`}
          >
            <option value="">{t("country")}</option>
            {(places?.countries() ?? []).map((c) => (
              <option key={c.isoCode} value={c.isoCode}>
                {c.name}
              </option>
            ))}
          </select>
          {states.length > 0 && (
            <select
              aria-label={t("stateRegion")}
              value={state}
              onChange={(event) => {
                setState(event.target.value);
                setCity("");
              }}
              className={`${select} ${state ? "text-white" : "text-zinc-500"}`}
            >
              <option value="">{t("stateRegion")}</option>
              {states.map((s) => (
                <option key={s.isoCode} value={s.isoCode}>
                  {s.name}
                </option>
              ))}
            </select>
          )}
          {state && cities.length > 0 && (
            <select
              aria-label={t("city")}
              value={city}
              onChange={(event) => setCity(event.target.value)}
              className={`${select} ${city ? "text-white" : "text-zinc-500"}`}
            >
              <option value="">{t("city")}</option>
              {cities.map((c) => (
                <option key={c.name} value={c.name}>
                  {c.name}
                </option>
              ))}
            </select>
          )}
        </div>
        <button ref={primary} type="button" className={mainButton} onClick={() => void saveLocation()}>
          {t("continue")}
        </button>
        <button
          type="button"
          className="mt-3 w-full py-2 text-sm text-zinc-500 hover:text-zinc-300"
          onClick={() => goTo(5)}
        >
          {t("skipForNow")}
        </button>
      </>
    );
  } else {
    content = (
      <>
        <svg
          data-testid="done-icon"
          viewBox="0 0 24 24"
          className="mx-auto mb-8 h-10 w-10 text-emerald-400"
          fill="none"
          stroke="currentColor"
          strokeWidth="2"
        >
          <path d="M5 13l4 4L19 7" />
        </svg>
        <Title>{t("doneTitle")}</Title>
        <ul className="mb-10 flex flex-col gap-4 text-left text-[15px] text-zinc-400">
          {(
            [
              ["🎙️", "feature1"],
              ["🧠", "feature2"],
              ["🛠️", "feature3"],
            ] as const
          ).map(([icon, key]) => (
            <li key={key} className="flex items-start gap-3">
              <span aria-hidden="true">{icon}</span>
              <span>{t(key)}</span>
            </li>
          ))}
        </ul>
        <button ref={primary} type="button" className={mainButton} onClick={finish}>
          {t("doneCta")}
        </button>
      </>
    );
  }

  return (
    // It ends only by Skip or by its last step: Escape and clicks leave it open.
    <Dialog label={t("welcomeTitle")} initialFocus={step === 2 ? nameField : primary}>
      <div
        data-onboarding-wizard=""
        data-step={step}
        className={`h-full w-full bg-black transition-opacity duration-200 ${shown ? "opacity-100" : "opacity-0"}`}
      >
        {step > 1 && (
          <button
            type="button"
            onClick={back}
            className="absolute top-[max(20px,env(safe-area-inset-top))] left-6 text-sm text-zinc-500 hover:text-zinc-300"
          >
            {t("back")}
          </button>
        )}
        <button
          type="button"
          aria-label={t("skipSetupAria")}
          onClick={skip}
          className="absolute top-[max(20px,env(safe-area-inset-top))] right-6 text-sm text-zinc-500 hover:text-zinc-300"
        >
          {t("skip")}
        </button>
        <div className="flex h-full items-center justify-center">
          <div className="w-full max-w-[360px] px-8 text-center">{content}</div>
        </div>
        <div
          data-testid="onboarding-dots"
          className="absolute inset-x-0 bottom-[max(40px,env(safe-area-inset-bottom))] flex justify-center gap-2"
        >
          {path.map((s) => (
            <span
              key={s}
              data-current={s === step ? "" : undefined}
              className={`h-1.5 w-1.5 rounded-full transition-colors duration-200 ${
                s === step ? "bg-white" : "bg-[#3f3f46]"
              }`}
            />
          ))}
        </div>
      </div>
    </Dialog>
  );
}

function Title({ children }: { children: ReactNode }) {
  return <h1 className="mb-4 text-[28px] leading-[1.2] font-light tracking-[-0.02em]">{children}</h1>;
}

function Body({ children, small = false }: { children: ReactNode; small?: boolean }) {
  return <p className={`mb-10 text-zinc-400 ${small ? "text-sm" : "text-[15px]"}`}>{children}</p>;
}
