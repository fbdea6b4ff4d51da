export function FlagIcon({ code }: { code: string }) {
  return (
    <img
      src={`/flags/${code}.png`}
      alt={code}
      draggable={false}
      style={{ width: 26, height: 18, objectFit: "contain" }}
    />
  );
}
