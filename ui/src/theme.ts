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

/** One shadow: offset, blur and colour, as CSS writes them. */
export interface Shadow {
  x: number;
  y: number;
  blur: number;
  colour: string;
}

const length = (px: number) => (px === 0 ? "0" : `${px}px`);
const shadowText = ({ x, y, blur, colour }: Shadow) => `${length(x)} ${length(y)} ${length(blur)} ${colour}`;
/** A `box-shadow` value of one shadow. */
export const boxShadowCss = (shadow: Shadow) => shadowText(shadow);
/** A `filter` value of drop shadows applied one after the other. */
export const dropShadowCss = (shadows: readonly Shadow[]) =>
  shadows.map((shadow) => `drop-shadow(${shadowText(shadow)})`).join(" ");

/** The logo's shadow at rest and its warm glow at the height of `logoGlow`. */
export const LOGO_REST_SHADOWS: readonly Shadow[] = [{ x: 0, y: 2, blur: 4, colour: "rgba(0,0,0,0.5)" }];
export const LOGO_GLOW_SHADOWS: readonly Shadow[] = [
  { x: 0, y: 2, blur: 8, colour: "rgba(180,140,100,0.4)" },
  { x: 0, y: 0, blur: 12, colour: "rgba(180,140,100,0.15)" },
];
export const LOGO_REST_FILTER = dropShadowCss(LOGO_REST_SHADOWS);
export const LOGO_GLOW_FILTER = dropShadowCss(LOGO_GLOW_SHADOWS);
/** The play button's outer glow at rest and at the height of `btnPulse`. */
export const PULSE_REST: Shadow = { x: 0, y: 0, blur: 20, colour: "rgba(212,168,75,0.2)" };
export const PULSE_GLOW: Shadow = { x: 0, y: 0, blur: 35, colour: "rgba(212,168,75,0.35)" };
export const PULSE_REST_SHADOW = boxShadowCss(PULSE_REST);
export const PULSE_GLOW_SHADOW = boxShadowCss(PULSE_GLOW);
