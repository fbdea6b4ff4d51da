import { useTranslation } from "react-i18next";
import { OUTSIDE_LINKS } from "../links";
import { openUrl } from "../shell/operations";
import { palette } from "../theme";
import { LanguageSelector } from "./LanguageSelector";

const open = (url: string) => () => {
  openUrl(url).catch(() => {});
};

interface NavLinkProps {
  label: string;
  onClick: () => void;
  first?: boolean;
}

export function NavLink({ label, onClick, first = false }: NavLinkProps) {
  return (
    <a
      className="nav-link"
      onClick={onClick}
      style={{
        padding: first ? "0 10px 0 0" : "0 10px",
        color: palette.muted,
        textDecoration: "none",
        cursor: "pointer",
        fontSize: 13,
      }}
    >
      {label}
    </a>
  );
}

const Separator = () => <span style={{ color: palette.muted, margin: "0 2px" }}>/</span>;

export function NavBar() {
  const { t } = useTranslation();
  return (
    <nav
      style={{
        position: "absolute",
        top: 62,
        left: 25,
        right: 26,
        zIndex: 5,
        display: "flex",
        alignItems: "center",
        justifyContent: "space-between",
        fontSize: 14,
      }}
    >
      <div style={{ display: "flex", alignItems: "center" }}>
        <NavLink first label={t("nav.register")} onClick={open(OUTSIDE_LINKS.register)} />
        <Separator />
        <NavLink label={t("nav.support")} onClick={open(OUTSIDE_LINKS.support)} />
        <Separator />
        <NavLink label={t("nav.forum")} onClick={open(OUTSIDE_LINKS.forum)} />
        <Separator />
        <NavLink label="Discord" onClick={open(OUTSIDE_LINKS.discord)} />
      </div>
      <LanguageSelector />
    </nav>
  );
}
