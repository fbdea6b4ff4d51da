import { useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { hasCaption, keepIndex, NO_NEWS, readNews, shownText, slideAt, type News, type NewsSlide } from "../news/news";
import { invoke, listen } from "../shell/bridge";
import { openUrl } from "../shell/operations";
import { usePageShown } from "../motion/visibility";
import { palette } from "../theme";
import { useDecodedPictures } from "./decodedPictures";

const BIG_ROTATION_MS = 5_000;
const FADE_MS = 300;
const DOT_JUMP_MS = 200;
const SMALL_ROTATION_MS = 7_000;
/**
 * The big panel's changes (its picture's fade, its dots) take 0.3 s in six even steps: a
 * window drawn in software draws every step anew, and six of them still read as a fade at a
 * fraction of a smooth one's cost.
 */
const CHANGE_STEPS = "0.3s steps(6)";

const panelFrame: CSSProperties = {
  position: "relative",
  overflow: "hidden",
  minWidth: 0,
  background: palette.panel,
  border: `1px solid ${palette.panelBorder}`,
  boxShadow: "inset 0 0 0 1px rgba(0,0,0,0.5), 0 2px 6px rgba(0,0,0,0.5)",
};

const captionBar: CSSProperties = {
  position: "absolute",
  left: 0,
  right: 0,
  bottom: 0,
  zIndex: 1,
  textAlign: "center",
  fontSize: 12,
  fontWeight: 600,
  padding: "12px 16px",
  background: "rgba(0,0,0,0.5)",
  color: palette.caption,
  textShadow: "1px 1px 2px rgba(0,0,0,0.8)",
};

const openSlide = (slide: NewsSlide | undefined) => {
  if (slide?.url) openUrl(slide.url).catch(() => {});
};

/**
 * A panel's gradient, with the slide's picture over it once that picture has been decoded. Until
 * then, and for good when it cannot be shown (unreachable, refused by the page's policy, missing,
 * damaged, or a host that never answers), the gradient alone: a news picture never shows as a
 * broken one, nor as an empty panel.
 */
function SlidePicture({ picture, gradient, style }: { picture?: string; gradient: string; style?: CSSProperties }) {
  const fill: CSSProperties = { position: "absolute", inset: 0, width: "100%", height: "100%" };
  return (
    <>
      <div data-testid="slide-gradient" style={{ ...fill, background: gradient }} />
      {picture && (
        <img
          src={picture}
          alt=""
          draggable={false}
          style={{ ...fill, maxWidth: "none", objectFit: "cover", ...style }}
        />
      )}
    </>
  );
}

export function NewsCarousel() {
  const { i18n } = useTranslation();
  const lang = i18n.language;
  const [news, setNews] = useState<News>(NO_NEWS);
  const [bigIndex, setBigIndex] = useState(0);
  const [smallIndex, setSmallIndex] = useState(0);
  const [bigVisible, setBigVisible] = useState(true);
  const pending = useRef<ReturnType<typeof setTimeout>[]>([]);
  const onScreen = usePageShown();

  useEffect(() => {
    let active = true;
    const load = () => {
      invoke<unknown>("fetch_news").then(
        (value) => {
          if (!active) return;
          const next = readNews(value);
          setNews(next);
          setBigIndex((index) => keepIndex(index, next.big.length));
          setSmallIndex((index) => keepIndex(index, next.small.length));
        },
        () => {}, // keep what is shown; the next announcement tries again
      );
    };
    load();
    const subscription = listen("remote-config-updated", load);
    return () => {
      active = false;
      subscription.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  const later = (ms: number, action: () => void) => {
    const id = setTimeout(() => {
      pending.current = pending.current.filter((other) => other !== id);
      action();
    }, ms);
    pending.current.push(id);
  };

  // Rotation, anew for every news value; none while the window is hidden or minimised.
  useEffect(() => {
    if (!onScreen) return;
    const timers: ReturnType<typeof setInterval>[] = [];
    if (news.big.length > 1) {
      timers.push(
        setInterval(() => {
          setBigVisible(false);
          later(FADE_MS, () => {
            setBigIndex((index) => (index + 1) % news.big.length);
            setBigVisible(true);
          });
        }, BIG_ROTATION_MS),
      );
    }
    if (news.small.length > 1) {
      timers.push(setInterval(() => setSmallIndex((index) => (index + 1) % news.small.length), SMALL_ROTATION_MS));
    }
    return () => {
      timers.forEach(clearInterval);
      // A fade cut short here would leave the picture hidden.
      pending.current.forEach(clearTimeout);
      pending.current = [];
      setBigVisible(true);
    };
  }, [news, onScreen]);

  const big = slideAt(news.big, bigIndex);
  const small = slideAt(news.small, smallIndex);
  const pictures = useMemo(() => [...news.big, ...news.small].map((slide) => slide.image), [news]);
  const decoded = useDecodedPictures(pictures);
  const decodedPicture = (slide?: NewsSlide) => (slide && decoded.has(slide.image) ? slide.image : undefined);
  const current = news.big.length === 0 ? 0 : bigIndex % news.big.length;

  const jumpTo = (index: number) => {
    setBigVisible(false);
    later(DOT_JUMP_MS, () => {
      setBigIndex(index);
      setBigVisible(true);
    });
  };

  return (
    <div
      style={{ position: "absolute", top: 94, left: 26, right: 26, bottom: 106, display: "flex", gap: 14 }}
    >
      <div
        data-testid="news-big"
        style={{ ...panelFrame, flex: "2.1 1 0", cursor: big?.url ? "pointer" : "default" }}
        onClick={() => openSlide(big)}
      >
        <div style={{ position: "absolute", inset: 0, opacity: bigVisible ? 1 : 0, transition: `opacity ${CHANGE_STEPS}` }}>
          <SlidePicture
            picture={decodedPicture(big)}
            gradient="linear-gradient(135deg, #3a2e20, #2a2018, #1a1510)"
          />
        </div>
        {big && hasCaption(big, lang) && (
          <div data-testid="caption-big" style={captionBar}>
            {shownText(big.title, lang) && (
              <div style={{ fontSize: 14, fontWeight: 700, color: palette.accent, marginBottom: 6 }}>
                {shownText(big.title, lang)}
              </div>
            )}
            {shownText(big.description, lang)}
          </div>
        )}
        {news.big.length > 1 && (
          <div style={{ position: "absolute", bottom: 8, right: 12, zIndex: 2, display: "flex", gap: 4 }}>
            {news.big.map((_, index) => (
              <span
                key={index}
                data-testid="news-dot"
                onClick={(event) => {
                  event.stopPropagation();
                  jumpTo(index);
                }}
                style={{
                  height: 6,
                  borderRadius: 3,
                  width: index === current ? 16 : 6,
                  background: index === current ? palette.accent : "rgba(255,255,255,0.3)",
                  transition: `all ${CHANGE_STEPS}`,
                  cursor: "pointer",
                }}
              />
            ))}
          </div>
        )}
      </div>
      <div
        data-testid="news-small"
        style={{ ...panelFrame, flex: "1 1 0", cursor: small?.url ? "pointer" : "default" }}
        onClick={() => openSlide(small)}
      >
        <SlidePicture
          picture={decodedPicture(small)}
          gradient="linear-gradient(135deg, #2a2518, #1a1810, #15100a)"
          style={{ objectPosition: "top" }}
        />
        {small && hasCaption(small, lang) && (
          <div data-testid="caption-small" style={captionBar}>
            {shownText(small.title, lang)}
          </div>
        )}
      </div>
    </div>
  );
}
