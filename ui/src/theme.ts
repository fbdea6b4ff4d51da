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

/** The page's two animations, held by a style element of the page's root. */
export const ANIMATIONS = `
@keyframes logoGlow {
  0%, 100% { filter: drop-shadow(0 2px 4px rgba(0,0,0,0.5)); }
  50% { filter: drop-shadow(0 2px 8px rgba(180,140,100,0.4)) drop-shadow(0 0 12px rgba(180,140,100,0.15)); }
}
@keyframes btnPulse {
  0%, 100% { box-shadow: ${REST_SHADOW}, 0 0 20px rgba(212,168,75,0.2); }
  50% { box-shadow: ${REST_SHADOW}, 0 0 35px rgba(212,168,75,0.35); }
}`;
