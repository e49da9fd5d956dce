declare const __APP_VERSION__: string;

/** The version shown in the sidebar and the workspace top bar: the build's project version. */
export const APP_VERSION = __APP_VERSION__;
