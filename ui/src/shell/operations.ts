// Shell operations that the pages use besides the program's own commands.
import { invoke } from "./bridge";

export const showWindow = () => invoke<null>("plugin:window|show");
export const minimizeWindow = () => invoke<null>("plugin:window|minimize");
/** Asks to close the page's window; the shell may hide it to the tray instead. */
export const closeWindow = () => invoke<null>("plugin:window|close");

/** Opens a web, mail or telephone address in the user's default program. */
export const openUrl = (url: string) => invoke<null>("plugin:shell|open", { path: url });

export const isPermissionGranted = () => invoke<boolean>("plugin:notification|is_permission_granted");
export const requestPermission = () => invoke<string>("plugin:notification|request_permission");
export const sendNotification = (title: string, body: string) =>
  invoke<null>("plugin:notification|notify", { options: { title, body } });

/** Restarts the program. */
export const relaunch = () => invoke<null>("plugin:process|restart");
