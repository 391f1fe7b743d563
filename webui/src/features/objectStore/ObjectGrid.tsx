import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { gridColumns, type ObjectDTO } from "./model";
import { ObjectTile } from "./ObjectTile";

const TILE_HEIGHT = 120;
const GAP = 8;
const PADDING = 12;

// The width the tiles may fill, followed as the area changes size.
function useInnerWidth(element: React.RefObject<HTMLDivElement | null>) {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const el = element.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth - 2 * PADDING));
    observer.observe(el);
    return () => observer.disconnect();
  }, [element]);
  return width;
}

// The loaded objects as rows of tiles; only the rows in view (and three
// beyond) are rendered. onLastRow runs whenever the last row is rendered.
export function ObjectGrid({ objects, selected, onTileClick, onTileContextMenu, onEmptyClick, onLastRow }: {
  objects: ObjectDTO[];
  selected: string[];
  onTileClick: (e: MouseEvent, name: string) => void;
  onTileContextMenu: (e: MouseEvent, name: string) => void;
  onEmptyClick: () => void;
  onLastRow: () => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const columns = gridColumns(useInnerWidth(scroller));
  const rows = Math.ceil(objects.length / columns);
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: () => TILE_HEIGHT + GAP,
    overscan: 3,
    paddingStart: PADDING,
    paddingEnd: PADDING,
  });
  const visibleRows = virtualizer.getVirtualItems();
  const lastRendered = visibleRows.at(-1)?.index ?? -1;
  const onLastRowRef = useRef(onLastRow);
  useEffect(() => {
    onLastRowRef.current = onLastRow;
  });
  useEffect(() => {
    if (rows > 0 && lastRendered === rows - 1) onLastRowRef.current();
  }, [lastRendered, rows]);

  const emptied = (e: MouseEvent) => e.target === e.currentTarget && onEmptyClick();
  return (
    <div ref={scroller} className="h-full overflow-auto" onClick={emptied} role="presentation">
      <div
        className="relative w-full"
        style={{ height: virtualizer.getTotalSize() }}
        data-testid="os-grid"
        data-loaded={objects.length}
        onClick={emptied}
        role="presentation"
      >
        {visibleRows.map((row) => (
          <div
            key={row.key}
            className="absolute flex"
            style={{ top: row.start, left: PADDING, height: TILE_HEIGHT, gap: GAP }}
            onClick={emptied}
            role="presentation"
          >
            {objects.slice(row.index * columns, (row.index + 1) * columns).map((o) => (
              <ObjectTile
                key={o.name}
                object={o}
                selected={selected.includes(o.name)}
                onClick={(e) => onTileClick(e, o.name)}
                onContextMenu={(e) => onTileContextMenu(e, o.name)}
              />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
