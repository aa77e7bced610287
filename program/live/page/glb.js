// The tree as glTF binary (GLB), written in the page by three.js's
// GLTFExporter over what the node's worker gives (node.js): a mesh
// "tree lines", LINES over the list's finite segments, two vertices each as
// the list has them; with tubes a mesh "tree tubes", the triangles of the
// library's tube mesh (tarvelin/tubes/Tubes.h) with their normals and
// indices, in a material "bark" of the picture's near wood colour. Loaded
// only by a page whose node is its own: the server serves no exporter.
import * as THREE from 'three';
import { GLTFExporter } from 'three/addons/exporters/GLTFExporter.js';

// mesh: {lines, tubes?} as node.js gives it; wood: the picture's sRGB
// colour, 0 to 1 each; an ArrayBuffer of the GLB
export function treeGlb({ lines, tubes }, wood = [0.2, 0.13, 0.08]) {
  const scene = new THREE.Scene();
  // a glTF accessor holds at least one element: an empty part is left out
  if (lines.length > 0) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(lines, 3));
    const segments = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ name: 'lines' }));
    segments.name = 'tree lines';
    scene.add(segments);
  }
  if (tubes && tubes.indices.length > 0) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(tubes.positions, 3));
    geometry.setAttribute('normal', new THREE.BufferAttribute(tubes.normals, 3));
    geometry.setIndex(new THREE.BufferAttribute(tubes.indices, 1));
    const colour = new THREE.Color().setRGB(...wood, THREE.SRGBColorSpace);
    const bark = new THREE.MeshStandardMaterial({ name: 'bark', color: colour, roughness: 1, metalness: 0 });
    const mesh = new THREE.Mesh(geometry, bark);
    mesh.name = 'tree tubes';
    scene.add(mesh);
  }
  return new GLTFExporter().parseAsync(scene, { binary: true });
}
