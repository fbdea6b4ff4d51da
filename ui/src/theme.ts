// Colours of the main page.
export const palette = {
  page: "#2e2320",
  text: "#dac0a3",
  muted: "#9b8873",
  finished: "#b59a80",
  error: "#c44040",
  accent: "#E6B266",
  caption: "#f0e0cc",
  panel: "#1a1510",
  panelBorder: "#5a4838",
  tooltip: "#1a1410",
  tooltipBorder: "#4a3828",
  track: "#2e2824",
  trackBorder: "#675e54",
  separator: "#8b7166",
} as const;

const BADGE_COLOURS: Record<string, string> = { beta: "#3a7ec4", dev: "#c44040" };

export const badgeColour = (channel: string) => BADGE_COLOURS[channel] ?? "#7a6155";

export const REST_SHADOW = "inset 0 1px 0 rgba(255,255,255,0.15), inset 0 -2px 4px rgba(0,0,0,0.3), 0 2px 8px rgba(0,0,0,0.4)";

/** Cycles of the page's two endless glows, `logoGlow` and `btnPulse`. */
export const LOGO_GLOW_MS = 3_000;
export const PLAY_PULSE_MS = 2_000;

/** The logo's shadow at rest and its warm glow at the height of `logoGlow`. */
export const LOGO_REST_FILTER = "drop-shadow(0 2px 4px rgba(0,0,0,0.5))";
export const LOGO_GLOW_FILTER = "drop-shadow(0 2px 8px rgba(180,140,100,0.4)) drop-shadow(0 0 12px rgba(180,140,100,0.15))";
/** The play button's outer glow at rest and at the height of `btnPulse`. */
export const PULSE_REST_SHADOW = "0 0 20px rgba(212,168,75,0.2)";
export const PULSE_GLOW_SHADOW = "0 0 35px rgba(212,168,75,0.35)";
