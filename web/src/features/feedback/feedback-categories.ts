// What the report form offers for each civic category: its English
// description and five subcategories, which are shown untranslated.
import { CIVIC_CATEGORIES, type CivicCategory } from "../../lib/civic-categories.ts";

const DETAILS: Readonly<Record<string, { description: string; subcategories: readonly string[] }>> = {
  infrastructure: {
    description: "Roads, bridges, sidewalks, and public facilities",
    subcategories: ["Potholes", "Broken sidewalks", "Damaged bridges", "Street lighting", "Public building issues"],
  },
  transportation: {
    description: "Public transit, traffic, and road conditions",
    subcategories: ["Bus & rail service", "Traffic signals", "Parking issues", "Road closures", "Bike lanes"],
  },
  public_safety: {
    description: "Crime, emergency services, and safety concerns",
    subcategories: ["Crime reports", "Emergency response", "Traffic safety", "Fire safety", "Gang activity"],
  },
  health: {
    description: "Healthcare services and public health concerns",
    subcategories: [
      "Healthcare access",
      "Hospital quality",
      "Public health hazards",
      "Emergency medical",
      "Health inspections",
    ],
  },
  environment: {
    description: "Environmental protection and sustainability",
    subcategories: ["Air quality", "Water quality", "Illegal dumping", "Noise pollution", "Recycling services"],
  },
  education: {
    description: "Schools, libraries, and learning programs",
    subcategories: ["School conditions", "Library services", "Overcrowding", "Teacher shortages", "Special education"],
  },
  housing: {
    description: "Affordable housing, rentals, and code violations",
    subcategories: ["Affordable housing", "Code violations", "Landlord disputes", "Zoning issues", "Foreclosures"],
  },
  utilities: {
    description: "Water, electricity, gas, and internet services",
    subcategories: ["Water service", "Electricity outages", "Gas service", "Internet access", "Sewer issues"],
  },
  recreation: {
    description: "Parks, playgrounds, sports, and public spaces",
    subcategories: [
      "Park maintenance",
      "Playground safety",
      "Sports facilities",
      "Community centers",
      "Trail conditions",
    ],
  },
  social_services: {
    description: "Welfare, food assistance, and disability services",
    subcategories: ["Food assistance", "Disability services", "Child welfare", "Foster care", "Unemployment benefits"],
  },
  animal_control: {
    description: "Stray animals, shelters, and wildlife concerns",
    subcategories: ["Stray animals", "Animal cruelty", "Wildlife conflicts", "Shelter conditions", "Dangerous animals"],
  },
  noise_nuisance: {
    description: "Noise complaints, graffiti, and property violations",
    subcategories: ["Noise complaints", "Graffiti", "Abandoned vehicles", "Property blight", "Illegal dumping"],
  },
  government: {
    description: "Permits, licenses, courts, and DMV issues",
    subcategories: ["Permit delays", "License issues", "Court access", "DMV services", "Government waste"],
  },
  veterans: {
    description: "Benefits, healthcare, and support for veterans",
    subcategories: [
      "VA healthcare",
      "Benefits access",
      "Housing for vets",
      "Mental health support",
      "Disability claims",
    ],
  },
  mental_health: {
    description: "Mental health services and substance abuse programs",
    subcategories: [
      "Crisis services",
      "Substance abuse",
      "Counseling access",
      "Psychiatric care",
      "Youth mental health",
    ],
  },
  labor: {
    description: "Workplace safety, wages, and employment issues",
    subcategories: ["Wage theft", "Unsafe conditions", "Discrimination", "Unemployment benefits", "Child labor"],
  },
  homelessness: {
    description: "Shelter, services, and support for unhoused residents",
    subcategories: [
      "Shelter access",
      "Street encampments",
      "Mental health support",
      "Addiction services",
      "Rehousing programs",
    ],
  },
  civil_rights: {
    description: "Discrimination, voting rights, and equal access",
    subcategories: ["Racial discrimination", "Voting access", "Police misconduct", "ADA compliance", "Language access"],
  },
  disaster: {
    description: "Emergency preparedness and disaster response",
    subcategories: [
      "Flood response",
      "Hurricane preparedness",
      "Wildfire risk",
      "Emergency shelters",
      "FEMA assistance",
    ],
  },
  aging: {
    description: "Services and support for older adults",
    subcategories: ["Senior housing", "Transportation assistance", "Caregiver support", "Meal programs", "Elder abuse"],
  },
};

export interface FeedbackCategory extends CivicCategory {
  description: string;
  subcategories: readonly string[];
}

export const FEEDBACK_CATEGORIES: readonly FeedbackCategory[] = CIVIC_CATEGORIES.map((c) => ({
  ...c,
  ...DETAILS[c.id]!,
}));
