import { Helmet } from "react-helmet-async";
import { OG_IMAGE, SITE_URL } from "./site-settings.ts";

/** Search-engine and link-preview tags of a public page, which name it canonical at `path`. */
export function PageHead(props: {
  title: string;
  description: string;
  path: string;
  ogTitle?: string;
  ogDescription?: string;
}) {
  return (
    <Helmet>
      <title>{props.title}</title>
      <meta name="description" content={props.description} />
      <link rel="canonical" href={SITE_URL + props.path} />
      <meta property="og:title" content={props.ogTitle ?? props.title} />
      {props.ogDescription !== undefined && <meta property="og:description" content={props.ogDescription} />}
      <meta property="og:image" content={OG_IMAGE} />
    </Helmet>
  );
}
