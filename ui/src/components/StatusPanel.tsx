import { useRef, useState, type CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { barLabel, barPercent, detailText, playButton, statusText, type PlayLook } from "../status/panelText";
import type { PatchProgress, Status } from "../status/types";
import { fadeInOut } from "../motion/keyframes";
import { useFitText } from "./fitText";
import { useGlowOpacity } from "../motion/stepClock";
import { GlowCanvas } from "../motion/GlowCanvas";
import { boxGlowReach, canDrawGlows, drawBoxGlow } from "../motion/glowPictures";
import {
  palette,
  PLAY_PULSE_MS,
  PULSE_GLOW,
  PULSE_GLOW_SHADOW,
  PULSE_REST,
  PULSE_REST_SHADOW,
  REST_SHADOW,
} from "../theme";
import { Tooltip } from "./Tooltip";

export interface StatusPanelProps {
  status: Status;
  progress: PatchProgress;
  errorMessage: string;
  countdown: number | null;
  isPatching: boolean;
  isLaunching: boolean;
  hasConfig: boolean;
  onPlay: () => void;
  onConfig: () => void;
  onRepatch: () => void;
}

const PLAY_LOOKS: Record<PlayLook, CSSProperties> = {
  disabled: {
    background: "linear-gradient(to bottom, #2e2418 0%, #1f1711 100%)",
    border: "1px solid #3a2e22",
    color: "#5a4a3a",
    textShadow: "none",
    cursor: "not-allowed",
  },
  error: {
    background: "linear-gradient(to bottom, #6b2828 0%, #4a1818 100%)",
    border: "1px solid #7a3030",
    color: palette.muted,
    textShadow: "1px 1px 3px rgba(0,0,0,0.7)",
    cursor: "pointer",
  },
  ready: {
    background: "linear-gradient(to bottom, #725448 0%, #604035 50%, #1f1711 100%)",
    border: "1px solid #8b7166",
    color: palette.muted,
    textShadow: "1px 1px 3px rgba(0,0,0,0.7)",
    cursor: "pointer",
  },
};

const GEAR =
  "M19.60 10.25 L22.10 10.59 L22.10 13.41 L19.60 13.75 L18.61 16.14 L20.14 18.15 L18.15 20.14 L16.14 18.61 " +
  "L13.75 19.60 L13.41 22.10 L10.59 22.10 L10.25 19.60 L7.86 18.61 L5.85 20.14 L3.86 18.15 L5.39 16.14 " +
  "L4.40 13.75 L1.90 13.41 L1.90 10.59 L4.40 10.25 L5.39 7.86 L3.86 5.85 L5.85 3.86 L7.86 5.39 " +
  "L10.25 4.40 L10.59 1.90 L13.41 1.90 L13.75 4.40 L16.14 5.39 L18.15 3.86 L20.14 5.85 L18.61 7.86 Z";

/** One look of the glow around the play button, drawn once; only its opacity changes. */
function PulseLayer({ shadow, opacity }: { shadow: string; opacity: (phase: number) => number }) {
  const layer = useRef<HTMLSpanElement>(null);
  useGlowOpacity(layer, PLAY_PULSE_MS, opacity);
  return (
    <span
      ref={layer}
      data-testid="play-pulse"
      aria-hidden="true"
      style={{ position: "absolute", inset: 0, borderRadius: PLAY_RADIUS, boxShadow: shadow, opacity: opacity(0), willChange: "opacity" }}
    />
  );
}

const restOpacity = (phase: number) => 1 - fadeInOut(phase);

const PULSE_ROOM = boxGlowReach([PULSE_REST, PULSE_GLOW]);
const PLAY_RADIUS = 4;

const drawPulseLooks = async (box: { width: number; height: number }, scale: number) => {
  const glowBox = { ...box, radius: PLAY_RADIUS };
  return {
    looks: {
      rest: drawBoxGlow(glowBox, PULSE_ROOM, PULSE_REST, scale),
      peak: drawBoxGlow(glowBox, PULSE_ROOM, PULSE_GLOW, scale),
    },
    ...box,
  };
};

/** The glow around the play button: drawn once into pictures where the page can, else as two layers. */
function PlayPulse() {
  if (canDrawGlows())
    return (
      <GlowCanvas testId="play-pulse" room={PULSE_ROOM} cycleMs={PLAY_PULSE_MS} amount={fadeInOut} drawLooks={drawPulseLooks} aroundRadius={PLAY_RADIUS} />
    );
  return (
    <>
      <PulseLayer shadow={PULSE_REST_SHADOW} opacity={restOpacity} />
      <PulseLayer shadow={PULSE_GLOW_SHADOW} opacity={fadeInOut} />
    </>
  );
}

/** The play button's label size; a label too long for the button in some language is set smaller. */
const PLAY_FONT_PX = 20;

function statusColour(status: Status, errorMessage: string): string {
  if (errorMessage !== "") return palette.error;
  return status === "complete" ? palette.finished : palette.muted;
}

export function StatusPanel(props: StatusPanelProps) {
  const { t } = useTranslation();
  const { status, progress, errorMessage } = props;
  const percent = barPercent(progress);
  const play = playButton(t, props);
  const [settingsHovered, setSettingsHovered] = useState(false);
  const playRef = useRef<HTMLButtonElement>(null);
  useFitText(playRef, play.label, PLAY_FONT_PX, 14);
  const onPlayClick = () => {
    if (!play.canAct) return;
    if (status === "error") props.onRepatch();
    else props.onPlay();
  };

  return (
    <div
      style={{
        position: "absolute",
        bottom: 16,
        left: 26,
        right: 26,
        display: "flex",
        alignItems: "flex-end",
        gap: 14,
      }}
    >
      <div style={{ flex: "2.1 1 0", minWidth: 0 }}>
        <div
          style={{
            position: "relative",
            display: "flex",
            alignItems: "center",
            justifyContent: "space-between",
            fontSize: 12,
            color: palette.text,
          }}
        >
          <span
            data-testid="status-text"
            style={{
              maxWidth: 360,
              whiteSpace: "nowrap",
              overflow: "hidden",
              textOverflow: "ellipsis",
              color: statusColour(status, errorMessage),
            }}
          >
            {statusText(t, status, errorMessage)}
          </span>
          <span
            data-testid="detail-text"
            style={{ position: "absolute", right: 50, top: "50%", transform: "translateY(-50%)", whiteSpace: "nowrap" }}
          >
            {detailText(status, progress)}
          </span>
          {/* The slot, not the button, follows the mouse: a disabled button receives no mouse events. */}
          <span
            data-testid="settings-slot"
            style={{ position: "relative", display: "flex", marginTop: -6, cursor: props.hasConfig ? "pointer" : "not-allowed" }}
            onMouseEnter={() => setSettingsHovered(true)}
            onMouseLeave={() => setSettingsHovered(false)}
          >
            <button
              className="settings-button"
              aria-label={t("buttons.settings")}
              disabled={!props.hasConfig}
              onClick={props.onConfig}
              style={{
                width: 31,
                height: 30,
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
                pointerEvents: props.hasConfig ? "auto" : "none",
              }}
            >
              <svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke={palette.text} strokeWidth="1.5">
                <path d={GEAR} strokeLinejoin="round" />
                <circle cx="12" cy="12" r="3" />
              </svg>
            </button>
            {settingsHovered && <Tooltip text={t("buttons.settings")} centre="50%" />}
          </span>
        </div>
        <div
          style={{
            position: "relative",
            marginTop: 8,
            height: 31,
            borderRadius: 4,
            overflow: "hidden",
            background: palette.track,
            border: `1px solid ${palette.trackBorder}`,
          }}
        >
          <div
            data-testid="bar-fill"
            style={{
              position: "absolute",
              top: 0,
              left: 0,
              bottom: 0,
              width: `${percent}%`,
              transition: "width 0.3s ease-out",
              background:
                status === "error"
                  ? "linear-gradient(to bottom, #8b3030, #5a2020)"
                  : "linear-gradient(to bottom, #907468, #604035)",
            }}
          />
          <div
            data-testid="bar-label"
            style={{
              position: "absolute",
              inset: 0,
              display: "flex",
              alignItems: "center",
              justifyContent: "center",
              color: "#fff",
              fontSize: 12,
              fontWeight: 600,
              textShadow: "1px 1px 2px rgba(0,0,0,0.5)",
            }}
          >
            {barLabel(t, status, progress)}
          </div>
        </div>
      </div>
      <div style={{ position: "relative", flex: "1 1 0", minWidth: 0, height: 70 }}>
        {play.canAct && <PlayPulse />}
        <button
          ref={playRef}
          data-testid="play-button"
          className={play.canAct ? "play-button can-act" : "play-button"}
          disabled={play.disabled}
          onClick={onPlayClick}
          style={{
            ...PLAY_LOOKS[play.look],
            position: "relative",
            display: "block",
            width: "100%",
            height: 70,
            borderRadius: PLAY_RADIUS,
            padding: "0 6px",
            whiteSpace: "nowrap",
            textTransform: "uppercase",
            fontSize: PLAY_FONT_PX,
            fontWeight: 700,
            letterSpacing: "0.03em",
            fontFamily: "'Onest', sans-serif",
            boxShadow: play.disabled ? "inset 0 1px 0 rgba(255,255,255,0.03)" : REST_SHADOW,
            transform: play.canAct ? "scale(1)" : "scale(0.98)",
            transition: "all 0.5s ease, transform 0.2s ease, box-shadow 0.5s ease",
          }}
        >
          {play.label}
        </button>
      </div>
    </div>
  );
}
