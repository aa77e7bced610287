// The tree in 3D: one LineSegments over one BufferGeometry whose position
// attribute is overwritten in place and grown only when a longer list
// arrives, drawn to the list's length with setDrawRange; over it, the lower
// levels as bands as wide as the PNG draws them (a mesh kept the same way).
// Shaded like the program's PNG: nearer branches darker, longer (lower-level)
// branches wood, twigs green. Renders on demand: after a list, a camera move
// or a resize. The picture's colours, its shading and its default view are the
// PNG's, as the server's description gives them (describe, from
// program/render/Shading.h); until then nothing is shown.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

const FOV = 35;

// narrower than this between the panels, the tree is fitted to the whole view
const MIN_FREE_WIDTH = 160;

export const SHADINGS = { 'depth and level': 3, depth: 1, level: 2 };

// The colour of a point of a segment, as the PNG shades it: its width bands
// counted down from the trunk's (the PNG draws the trunk at its widest), by
// its length, as the PNG's width follows the length; not its level in the
// tree (a level growing in is shaded as thin as it is).
const shading = /* glsl */ `
  attribute float segLength;
  uniform float nearDepth;
  uniform float farDepth;
  uniform float trunkLength;
  uniform float shadeDepth;
  uniform float shadeLevel;
  uniform float bandsPerOctave;
  uniform float leafBands;
  uniform float fogShare;  // the far tint's share at the far end
  uniform vec3 nearWood;
  uniform vec3 nearLeaf;
  uniform vec3 farTint;
  varying vec3 vColor;
  vec3 shade(vec4 eye) {
    float nearness = clamp((farDepth + eye.z) / max(farDepth - nearDepth, 1e-6), 0.0, 1.0);
    float bands = segLength > 0.0 ? bandsPerOctave * log2(trunkLength / segLength) : leafBands;
    float leaf = shadeLevel * clamp(bands / leafBands, 0.0, 1.0);
    return mix(mix(nearWood, nearLeaf, leaf), farTint, shadeDepth * fogShare * (1.0 - nearness));
  }
`;

const vertexShader = /* glsl */ `
  ${shading}
  void main() {
    vec4 eye = modelViewMatrix * vec4(position, 1.0);
    gl_Position = projectionMatrix * eye;
    vColor = shade(eye);
  }
`;

// The lower levels as bands: each segment two triangles whose corners are its
// ends moved apart on screen, across the segment, by the width the PNG gives
// it: widthPerLength of its length in pixels at its depth, at most maxWidth
// pixels in 1024 (as described). Thinner than a pixel, the line below shows.
const wideVertexShader = /* glsl */ `
  ${shading}
  attribute vec3 other;  // the segment's other end
  attribute float side;  // which side of the segment this corner is on
  uniform vec2 resolution;  // pixels
  uniform float widthPerLength;
  uniform float maxWidth;   // pixels
  void main() {
    vec4 eye = modelViewMatrix * vec4(position, 1.0);
    vec4 clip = projectionMatrix * eye;
    vec4 clipOther = projectionMatrix * (modelViewMatrix * vec4(other, 1.0));
    vec2 along = (clipOther.xy / clipOther.w - clip.xy / clip.w) * resolution;
    float pixels = length(along);
    vec2 across = pixels > 0.0 ? vec2(-along.y, along.x) / pixels : vec2(0.0);
    float width = min(widthPerLength * segLength * projectionMatrix[1][1] * 0.5 * resolution.y / clip.w, maxWidth);
    clip.xy += across * side * width / resolution * clip.w;
    gl_Position = clip;
    vColor = shade(eye);
  }
`;

const fragmentShader = /* glsl */ `
  varying vec3 vColor;
  void main() { gl_FragColor = vec4(vColor, 1.0); }
`;

export class View {
  // sideMargin: pixels at each side that panels cover, kept out of a fit
  // when the view is wide enough to spare them
  constructor(container, sideMargin = 0) {
    this.container = container;
    this.sideMargin = sideMargin;
    this.renderer = new THREE.WebGLRenderer({ antialias: true });
    this.renderer.setPixelRatio(window.devicePixelRatio);
    // shown once described
    this.renderer.domElement.style.visibility = 'hidden';
    this.angles = { azimuth: 0, elevation: 0 };  // the default view, in degrees
    this.maxWidth = 0;  // the widest band, in pixels per 1024
    // one object: nothing to sort, and sorting would walk the whole list
    // for its bounds
    this.renderer.sortObjects = false;
    container.appendChild(this.renderer.domElement);

    this.scene = new THREE.Scene();
    this.camera = new THREE.PerspectiveCamera(FOV, 1, 0.001, 1000);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.addEventListener('change', () => this.requestRender());
    // moving an empty view leaves it following: the tree grown next is fitted
    this.controls.addEventListener('start', () => { if (this.bounds) this.following = false; });

    this.material = new THREE.ShaderMaterial({
      vertexShader,
      fragmentShader,
      uniforms: {
        nearDepth: { value: 0 },
        farDepth: { value: 1 },
        trunkLength: { value: 1 },
        shadeDepth: { value: 1 },
        shadeLevel: { value: 1 },
        bandsPerOctave: { value: 1 },
        leafBands: { value: 1 },
        fogShare: { value: 0 },
        nearWood: { value: new THREE.Vector3() },
        nearLeaf: { value: new THREE.Vector3() },
        farTint: { value: new THREE.Vector3() },
      },
    });
    this.capacity = 0;
    this.lines = new THREE.LineSegments(this.makeGeometry(0), this.material);
    this.lines.frustumCulled = false;  // the list may hold non-finite points
    this.scene.add(this.lines);
    this.wideMaterial = new THREE.ShaderMaterial({
      vertexShader: wideVertexShader,
      fragmentShader,
      uniforms: {
        ...this.material.uniforms,  // the same objects: one shading for both
        resolution: { value: new THREE.Vector2(1, 1) },
        widthPerLength: { value: 0 },
        maxWidth: { value: 0 },
      },
      side: THREE.DoubleSide,
    });
    this.wideCapacity = 0;  // corners
    this.wide = new THREE.Mesh(new THREE.BufferGeometry(), this.wideMaterial);
    this.wide.frustumCulled = false;
    this.scene.add(this.wide);

    this.count = 0;
    this.bounds = null;  // THREE.Sphere of the finite entries, null when none
    // every new tree is fitted until the artist moves the camera
    this.following = true;
    this.renderRequested = false;

    new ResizeObserver(() => this.resize()).observe(container);
    this.resize();
    this.resetView();
  }

  makeGeometry(capacity) {
    const geometry = new THREE.BufferGeometry();
    const position = new THREE.BufferAttribute(new Float32Array(capacity * 3), 3);
    const segLength = new THREE.BufferAttribute(new Float32Array(capacity), 1);
    position.setUsage(THREE.DynamicDrawUsage);
    segLength.setUsage(THREE.DynamicDrawUsage);
    geometry.setAttribute('position', position);
    geometry.setAttribute('segLength', segLength);
    geometry.setDrawRange(0, 0);
    this.capacity = capacity;
    return geometry;
  }

  // list: positions (x,y,z per entry, two entries per segment: child,
  // parent), count, and what measureList gives: lengths, trunk, box.
  // wide: the segments to draw as bands (wideSegments in list.js)
  setList({ positions, count, lengths, trunk, box, wide }) {
    if (count > this.capacity) {
      // grow only: a shorter list later reuses the room
      this.lines.geometry.dispose();
      this.lines.geometry = this.makeGeometry(Math.max(count, Math.ceil(this.capacity * 1.5)));
    }
    const geometry = this.lines.geometry;
    const position = geometry.getAttribute('position');
    const segLength = geometry.getAttribute('segLength');
    position.array.set(positions.subarray(0, count * 3));
    segLength.array.set(lengths.subarray(0, count));
    position.clearUpdateRanges();
    position.addUpdateRange(0, count * 3);
    position.needsUpdate = true;
    segLength.clearUpdateRanges();
    segLength.addUpdateRange(0, count);
    segLength.needsUpdate = true;
    geometry.setDrawRange(0, (count >> 1) * 2);
    this.count = count;
    this.setWide(wide ?? new Float32Array(0));
    this.material.uniforms.trunkLength.value = trunk > 0 ? trunk : 1;

    this.bounds = null;
    if (box) {
      const sphere = new THREE.Box3(new THREE.Vector3(...box.min), new THREE.Vector3(...box.max))
        .getBoundingSphere(new THREE.Sphere());
      if (Number.isFinite(sphere.radius)) this.bounds = sphere;
    }
    // ours, from the finite entries: three's own would be NaN with one NaN
    geometry.boundingSphere = this.bounds ? this.bounds.clone() : new THREE.Sphere();
    if (this.following && this.bounds) this.fit();
    this.requestRender();
  }

  // six corners a segment (two triangles), each with its end, the other end,
  // its side and the length; the buffers grow only, as the lines' do
  setWide(wide) {
    const n = wide.length / 7;
    if (6 * n > this.wideCapacity || !this.wide.geometry.getAttribute('side')) {
      this.wideCapacity = Math.max(6 * n, Math.ceil(this.wideCapacity * 1.5));
      const geometry = new THREE.BufferGeometry();
      const attribute = (name, size) => {
        const a = new THREE.BufferAttribute(new Float32Array(this.wideCapacity * size), size);
        a.setUsage(THREE.DynamicDrawUsage);
        geometry.setAttribute(name, a);
      };
      attribute('position', 3);
      attribute('other', 3);
      attribute('side', 1);
      attribute('segLength', 1);
      this.wide.geometry.dispose();
      this.wide.geometry = geometry;
    }
    const geometry = this.wide.geometry;
    const [position, other, side, segLength] = ['position', 'other', 'side', 'segLength'].map((k) => geometry.getAttribute(k));
    // corners: the child end on both sides, then the parent end (whose
    // "across" turns the other way, so its sides are named the other way round)
    const ends = [0, 0, 1, 0, 1, 1], sides = [-1, 1, -1, -1, -1, 1];
    for (let s = 0; s < n; ++s) {
      const w = 7 * s;
      for (let c = 0; c < 6; ++c) {
        const v = 6 * s + c, at = ends[c] ? w + 3 : w, from = ends[c] ? w : w + 3;
        for (let k = 0; k < 3; ++k) {
          position.array[3 * v + k] = wide[at + k];
          other.array[3 * v + k] = wide[from + k];
        }
        side.array[v] = sides[c];
        segLength.array[v] = wide[w + 6];
      }
    }
    for (const a of [position, other, side, segLength]) {
      a.clearUpdateRanges();
      a.addUpdateRange(0, 6 * n * a.itemSize);
      a.needsUpdate = true;
    }
    geometry.setDrawRange(0, 6 * n);
  }

  // The picture as the server describes it (Protocol.h's "picture"): its
  // colours, sRGB from 0 to 1, its shading, and its default view, which a
  // view that follows the tree takes at once.
  describe({ background, nearWood, nearLeaf, farTint, shading, view }) {
    this.renderer.setClearColor(new THREE.Color().setRGB(...background, THREE.SRGBColorSpace));
    const uniforms = this.wideMaterial.uniforms;  // the lines' too
    uniforms.nearWood.value.set(...nearWood);
    uniforms.nearLeaf.value.set(...nearLeaf);
    uniforms.farTint.value.set(...farTint);
    uniforms.bandsPerOctave.value = shading.bandsPerOctave;
    uniforms.leafBands.value = shading.leafBands;
    uniforms.fogShare.value = shading.fog;
    uniforms.widthPerLength.value = shading.widthPerLength;
    this.maxWidth = shading.maxWidth;
    this.resize();
    this.angles = view;
    this.renderer.domElement.style.visibility = '';
    if (this.following) this.resetView();
    else this.requestRender();
  }

  setShading(code) {
    this.material.uniforms.shadeDepth.value = code & 1 ? 1 : 0;
    this.material.uniforms.shadeLevel.value = code & 2 ? 1 : 0;
    this.requestRender();
  }

  // Frames the current tree from the direction the camera looks now.
  fit() {
    const sphere = this.bounds ?? new THREE.Sphere(new THREE.Vector3(0, 0.5, 0), 1);
    const radius = Math.max(sphere.radius, 1e-6);
    const direction = this.camera.position.clone().sub(this.controls.target);
    if (direction.lengthSq() === 0 || !Number.isFinite(direction.lengthSq())) direction.set(0, 0, 1);
    direction.normalize();
    const halfFov = THREE.MathUtils.degToRad(this.camera.fov / 2);
    const fitHeight = radius / Math.sin(halfFov);
    const width = this.container.clientWidth, height = Math.max(1, this.container.clientHeight);
    // the tree between the panels while that leaves it some room, however
    // small beside the height
    const free = width - 2 * this.sideMargin;
    const aspect = free >= MIN_FREE_WIDTH ? free / height : this.camera.aspect;
    const fitWidth = radius / Math.sin(Math.atan(Math.tan(halfFov) * aspect));
    const distance = 1.05 * Math.max(fitHeight, fitWidth);
    this.controls.target.copy(sphere.center);
    this.camera.position.copy(sphere.center).addScaledVector(direction, distance);
    this.camera.near = Math.max(distance - 2 * radius, distance / 1000);
    this.camera.far = distance + 2 * radius;
    this.camera.updateProjectionMatrix();
    this.controls.minDistance = radius * 1e-3;
    this.controls.maxDistance = distance * 20;
    this.controls.update();
    this.requestRender();
  }

  // The PNG's default view, fitted, and following the tree again: the tree
  // turned by the azimuth about the vertical axis (the camera going round it
  // the other way), its top tilted toward the viewer by the elevation.
  resetView() {
    this.following = true;
    this.controls.target.set(0, 0, 0);
    const yaw = THREE.MathUtils.degToRad(this.angles.azimuth);
    const pitch = THREE.MathUtils.degToRad(this.angles.elevation);
    this.camera.position.set(-Math.sin(yaw) * Math.cos(pitch), Math.sin(pitch), Math.cos(yaw) * Math.cos(pitch));
    this.fit();
  }

  resize() {
    const width = Math.max(1, this.container.clientWidth);
    const height = Math.max(1, this.container.clientHeight);
    this.renderer.setSize(width, height);
    const pixels = this.renderer.getDrawingBufferSize(new THREE.Vector2());
    this.wideMaterial.uniforms.resolution.value.copy(pixels);
    // the PNG's widest
    this.wideMaterial.uniforms.maxWidth.value = (this.maxWidth * Math.min(pixels.x, pixels.y)) / 1024;
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    // a tree that is followed is fitted again to the new size
    if (this.following && this.bounds) this.fit();
    this.requestRender();
  }

  requestRender() {
    if (this.renderRequested) return;
    this.renderRequested = true;
    requestAnimationFrame(() => {
      this.renderRequested = false;
      this.render();
    });
  }

  render() {
    // the fog spans the tree's depth as the camera sees it now
    const uniforms = this.material.uniforms;
    if (this.bounds) {
      this.camera.updateMatrixWorld();
      const center = this.bounds.center.clone().applyMatrix4(this.camera.matrixWorldInverse);
      uniforms.nearDepth.value = -center.z - this.bounds.radius;
      uniforms.farDepth.value = -center.z + this.bounds.radius;
      // zooming far in or out must not clip the tree
      const distance = this.camera.position.distanceTo(this.controls.target);
      this.camera.near = Math.max(1e-6, Math.min(distance, -center.z) - 2 * this.bounds.radius, distance / 1e4);
      this.camera.far = Math.max(distance, -center.z) + 2 * this.bounds.radius;
      this.camera.updateProjectionMatrix();
    }
    this.renderer.render(this.scene, this.camera);
  }

  // A PNG of what is on screen: rendered and read back in one task, so the
  // drawing buffer still holds the picture.
  toPngBlob() {
    this.render();
    return new Promise((resolve) => this.renderer.domElement.toBlob(resolve, 'image/png'));
  }
}
