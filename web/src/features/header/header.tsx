// The window's header. Smallest working form until the real header lands.
export interface HeaderProps {
  initialIsAdmin: boolean;
}

export function Header(_props: HeaderProps) {
  return null;
}

export default Header;
