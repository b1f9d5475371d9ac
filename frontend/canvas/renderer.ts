// The page canvas's pixi renderer, set up for pictures drawn on demand: no
// ticker, no multisampling, no texture collector.
import { Application, BufferImageSource, Sprite, Texture, Ticker } from 'pixi.js';

/** A renderer the size of the host at the given pixel ratio, or null when none can be made. */
export async function createRenderer(host: HTMLElement, resolution: number): Promise<Application | null> {
  const app = new Application();
  try {
    await app.init({
      width: Math.max(1, host.clientWidth),
      height: Math.max(1, host.clientHeight),
      backgroundAlpha: 0,
      // The screen shows pictures only (the page, the markups' picture, which
      // is smoothed where it is drawn); multisampling them would cost a
      // software renderer several times the pixels for nothing.
      antialias: false,
      resolution,
      autoDensity: true,
      preference: 'webgl',
      // frames are drawn on demand, never by a ticker
      autoStart: false,
      // textures and objects are destroyed when they go; a collector would
      // also unload page images read ahead, whose bytes are let go
      gcActive: false,
    });
  } catch (error) {
    console.error('[useCanvasInit] Renderer set-up failed', error);
    return null;
  }
  return app;
}

/** The stage takes presses over the whole screen; nothing runs between frames. */
export function prepareStage(app: Application): void {
  app.stage.eventMode = 'static';
  app.stage.hitArea = app.screen;
  // nothing listens to global moves, which make every move visit every markup
  app.renderer.events.features.globalMove = false;
  stopSystemTicker();
}

/**
 * The renderer's own housekeeping ticker (its pointer-over refresh and
 * collector timers) would run a frame callback forever; nothing of ours
 * needs it, and an idle page must cost nothing.
 */
function stopSystemTicker(): void {
  Ticker.system.autoStart = false;
  Ticker.system.stop();
}

/**
 * Draws faint sprites into the canvas itself, so that what page images are
 * drawn with is built now, while nothing waits, and not in the first frame
 * that shows a page: a software GL driver builds its code for each target,
 * texture shape and filter on first use, which took it a second and more
 * under load. The image at fit and the sharp tiles go without mipmaps, a
 * whole page drawn shrunk with them; the next frame draws over both.
 */
export function warmUpPageDrawing(app: Application): void {
  for (const mipmapped of [false, true]) drawFaintly(app, mipmapped);
}

function drawFaintly(app: Application, mipmapped: boolean): void {
  // sides that are no power of two, as a page's are: the driver builds other code for those
  const width = 75;
  const height = 53;
  const source = new BufferImageSource({
    resource: new Uint8Array(width * height * 4).fill(255),
    width,
    height,
    format: 'rgba8unorm',
    alphaMode: 'no-premultiply-alpha',
    autoGenerateMipmaps: mipmapped,
    scaleMode: 'linear',
  });
  const texture = new Texture({ source });
  const sprite = new Sprite(texture);
  // a little smaller than its pixels, as a page at fit is drawn
  sprite.setSize(width * 0.9, height * 0.9);
  sprite.alpha = 0.01;
  try {
    app.renderer.render({ container: sprite });
  } finally {
    sprite.destroy();
    texture.destroy(true);
  }
}
