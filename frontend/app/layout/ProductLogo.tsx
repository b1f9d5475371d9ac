// The product's mark: the same drawing as the installed program's icon.
import mark from '../../../desktop/brevantile.svg';

export function ProductMark({ size }: { size: number }) {
  return <img src={mark} width={size} height={size} alt="" aria-hidden="true" draggable={false} />;
}
