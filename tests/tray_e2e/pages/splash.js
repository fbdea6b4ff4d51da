// Hands over to the main window at once.
window.__BRASK__.invoke("close_splashscreen");
