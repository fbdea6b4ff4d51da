import { useEffect, useRef, useState } from "react";
import { invoke } from "../shell/bridge";
import { closeWindow, minimizeWindow } from "../shell/operations";
import { fadeInOut } from "../motion/keyframes";
import { useGlowOpacity } from "../motion/stepClock";
import { GlowCanvas } from "../motion/GlowCanvas";
import { canDrawGlows, drawDropGlow, dropGlowReach } from "../motion/glowPictures";
import {
  badgeColour,
  LOGO_GLOW_FILTER,
  LOGO_GLOW_MS,
  LOGO_GLOW_SHADOWS,
  LOGO_REST_FILTER,
  LOGO_REST_SHADOWS,
  palette,
} from "../theme";

const ignore = () => {};

const LOGO_HEIGHT = 48;

/**
 * A copy of the logo with `filter`, lying under the logo itself. Only the opacity of its holder
 * changes: the holder is drawn once with the filtered logo, and the filter is not worked out
 * again for every step.
 */
function LogoLayer({ filter, opacity }: { filter: string; opacity: (phase: number) => number }) {
  const holder = useRef<HTMLDivElement>(null);
  useGlowOpacity(holder, LOGO_GLOW_MS, opacity);
  return (
    <div
      ref={holder}
      data-testid="logo-layer"
      aria-hidden="true"
      style={{ position: "absolute", inset: "-24px", opacity: opacity(0), willChange: "opacity" }}
    >
      <img
        src="/logo.png"
        alt=""
        draggable={false}
        style={{ position: "absolute", top: 24, left: 24, height: LOGO_HEIGHT, width: "auto", maxWidth: "none", filter }}
      />
    </div>
  );
}

const restOpacity = (phase: number) => 1 - fadeInOut(phase);

const LOGO_ROOM = Math.max(dropGlowReach(LOGO_REST_SHADOWS), dropGlowReach(LOGO_GLOW_SHADOWS));

/** Both looks of the logo with its shadows, drawn from the logo once it has loaded. */
const drawLogoLooks = async (_holder: unknown, scale: number) => {
  const image = new Image();
  image.src = "/logo.png";
  await image.decode();
  if (image.naturalHeight === 0) return null;
  const size = { width: (LOGO_HEIGHT * image.naturalWidth) / image.naturalHeight, height: LOGO_HEIGHT };
  return {
    looks: {
      rest: drawDropGlow(image, size, LOGO_ROOM, LOGO_REST_SHADOWS, scale),
      peak: drawDropGlow(image, size, LOGO_ROOM, LOGO_GLOW_SHADOWS, scale),
    },
    ...size,
  };
};

/** The glow beneath the logo: drawn once into pictures where the page can, else as two layers. */
function LogoGlow() {
  if (canDrawGlows())
    return <GlowCanvas testId="logo-layer" room={LOGO_ROOM} cycleMs={LOGO_GLOW_MS} amount={fadeInOut} drawLooks={drawLogoLooks} />;
  return (
    <>
      <LogoLayer filter={LOGO_REST_FILTER} opacity={restOpacity} />
      <LogoLayer filter={LOGO_GLOW_FILTER} opacity={fadeInOut} />
    </>
  );
}

/** The logo with its slow glow (`logoGlow`): the resting shadow and the warm glow take turns beneath it. */
function Logo() {
  return (
    <div style={{ position: "relative", height: LOGO_HEIGHT }}>
      <LogoGlow />
      <img
        src="/logo.png"
        alt="Brask"
        draggable={false}
        style={{ position: "relative", height: LOGO_HEIGHT, width: "auto", maxWidth: "none" }}
      />
    </div>
  );
}

export function TitleBar() {
  const [channel, setChannel] = useState("");

  useEffect(() => {
    invoke<string>("get_update_channel").then((answer) => setChannel(typeof answer === "string" ? answer : ""), ignore);
  }, []);

  const showBadge = channel !== "" && channel !== "live";

  return (
    <>
      <div data-brask-drag-region="" style={{ position: "absolute", top: 0, left: 0, width: 814, height: 100, zIndex: 1 }} />
      <div
        data-brask-drag-region=""
        style={{ position: "absolute", top: 8, left: 20, zIndex: 2, display: "flex", alignItems: "center", gap: 8 }}
      >
        <Logo />
        {showBadge && (
          <span
            data-testid="channel-badge"
            style={{
              marginTop: 12,
              padding: "2px 6px",
              borderRadius: 3,
              fontSize: 10,
              fontWeight: 700,
              letterSpacing: "0.08em",
              background: badgeColour(channel),
              color: "#fff",
              textShadow: "0 1px 2px rgba(0,0,0,0.5)",
              boxShadow: "0 1px 3px rgba(0,0,0,0.4)",
            }}
          >
            {channel.toUpperCase()}
          </span>
        )}
      </div>
      <div
        style={{ position: "absolute", top: 12, right: 14, zIndex: 20, display: "flex", alignItems: "center", gap: 10 }}
      >
        <button
          className="window-button minimize"
          aria-label="Minimise"
          style={{ padding: 4, cursor: "pointer" }}
          onClick={() => minimizeWindow().catch(ignore)}
        >
          <span style={{ display: "block", width: 16, height: 2, borderRadius: 1, background: palette.muted }} />
        </button>
        <button
          className="window-button close"
          aria-label="Close"
          style={{ padding: 2, cursor: "pointer" }}
          onClick={() => closeWindow().catch(ignore)}
        >
          <svg width="14" height="14" viewBox="0 0 14 14" stroke={palette.muted} strokeWidth="2" strokeLinecap="round">
            <line x1="2" y1="2" x2="12" y2="12" />
            <line x1="12" y1="2" x2="2" y2="12" />
          </svg>
        </button>
      </div>
    </>
  );
}
