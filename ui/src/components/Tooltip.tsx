import { palette } from "../theme";

/**
 * The page's own tooltip: one line in a small dark box whose bottom edge lies 8 px above the
 * top edge of the positioned element that holds it, centred on `centre` (a length from that
 * element's left edge). The mouse goes through it.
 */
export function Tooltip({ text, centre }: { text: string; centre: number | string }) {
  return (
    <div
      role="tooltip"
      style={{
        position: "absolute",
        bottom: "calc(100% + 8px)",
        left: centre,
        transform: "translateX(-50%)",
        background: palette.tooltip,
        border: `1px solid ${palette.tooltipBorder}`,
        borderRadius: 4,
        padding: "3px 8px",
        fontSize: 11,
        color: palette.muted,
        whiteSpace: "nowrap",
        boxShadow: "0 2px 6px rgba(0,0,0,0.5)",
        zIndex: 300,
        pointerEvents: "none",
      }}
    >
      {text}
    </div>
  );
}
