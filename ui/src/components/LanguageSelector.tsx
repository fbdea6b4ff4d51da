import { useEffect, useRef, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { LANGUAGES, storeLanguage } from "../i18n/languages";
import { FlagIcon } from "./FlagIcon";
import { Tooltip } from "./Tooltip";

interface Hovered {
  code: string;
  x: number;
}

const bareButton = { background: "none", border: "none", padding: 0, margin: 0, cursor: "pointer" } as const;

export function LanguageSelector() {
  const { i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const [hovered, setHovered] = useState<Hovered | null>(null);
  const selector = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const closeOnOutsidePress = (event: globalThis.MouseEvent) => {
      if (selector.current && !selector.current.contains(event.target as Node)) {
        setOpen(false);
        setHovered(null);
      }
    };
    // On the window, before anything else: a press on the drag strip, which the page
    // interface stops at the document, still counts.
    window.addEventListener("mousedown", closeOnOutsidePress, true);
    return () => window.removeEventListener("mousedown", closeOnOutsidePress, true);
  }, []);

  const current = LANGUAGES.find((language) => language.code === i18n.language) ?? LANGUAGES.find((l) => l.code === "en")!;
  const others = LANGUAGES.filter((language) => language.code !== current.code);

  const hover = (code: string) => (event: MouseEvent<HTMLButtonElement>) => {
    const flag = event.currentTarget.getBoundingClientRect();
    const left = selector.current?.getBoundingClientRect().left ?? 0;
    setHovered({ code, x: flag.left + flag.width / 2 - left });
  };

  const choose = (code: string) => {
    void i18n.changeLanguage(code);
    storeLanguage(code);
    setOpen(false);
    setHovered(null);
  };

  const tooltip = open && hovered ? LANGUAGES.find((language) => language.code === hovered.code) : undefined;

  return (
    <div ref={selector} style={{ position: "relative", display: "flex", alignItems: "center" }}>
      <div
        data-testid="language-strip"
        style={{
          display: "flex",
          alignItems: "center",
          overflow: "hidden",
          maxWidth: open ? 300 : 0,
          opacity: open ? 1 : 0,
          marginRight: open ? 1 : 0,
          transition: "max-width 0.4s ease, opacity 0.3s ease",
        }}
      >
        {others.map((language) => (
          <button
            key={language.code}
            style={{ ...bareButton, opacity: hovered?.code === language.code ? 1 : 0.7, transition: "opacity 0.15s" }}
            onMouseEnter={hover(language.code)}
            onMouseLeave={() => setHovered(null)}
            onClick={() => choose(language.code)}
          >
            <FlagIcon code={language.code} />
          </button>
        ))}
      </div>
      <button className="current-flag" style={bareButton} onClick={() => setOpen((isOpen) => !isOpen)}>
        <FlagIcon code={current.code} />
      </button>
      {tooltip && hovered && <Tooltip text={tooltip.name} centre={hovered.x} />}
    </div>
  );
}
